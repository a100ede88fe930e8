/*
 * Turns XML text into a heap-allocated tree in one forward pass. xmlParse sets the shared position
 * and reads the first token; xmlParseNodes then loops over xmlNextToken and, inside start tags,
 * xmlParseAttribute, linking a node for each start tag and text token. Token text lives in one
 * shared buffer that the next xmlSetToken overwrites, so whatever must last is copied out first.
 * There is no error channel: running out of memory or passing the depth cap moves the position to
 * the end of the text, and the loop then closes what is open and returns the tree built so far.
 */
#include "common/XmlParser.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The two attribute types are set only by xmlParseAttribute; xmlNextToken yields the others.
// END_OF_INPUT doubles as the failure signal, which is why xmlParseAttribute checks tokenType
// after each xmlSetToken.
enum TokenType {
    ATTRIBUTE_NAME = 0,
    START_TAG = 1,
    END_TAG = 2,
    TAG_CLOSE = 3,
    EMPTY_TAG_CLOSE = 4,
    TEXT = 5,
    ATTRIBUTE_VALUE = 6,
    END_OF_INPUT = 7,
};

// Reader state, one document at a time.
const char *position = nullptr;
// Reused from token to token and from document to document; it only grows.
char *tokenBuffer = nullptr;
long tokenCapacity = -1; // the first token always allocates
int tokenType = END_OF_INPUT;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ASCII only: a byte of a multi-byte character ends a name.
bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// strncmp stops at the terminator, so a prefix longer than the remaining text compares unequal
// instead of reading past the end.
bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Skips to just after `terminator`, or to the end of the text without one.
const char *skipPast(const char *from, const char *terminator) {
    const char *found = std::strstr(from, terminator);
    return found ? found + std::strlen(terminator) : from + std::strlen(from);
}

const char cdataStart[] = "<![CDATA[";
const char cdataEnd[] = "]]>";

// Skips a markup declaration from its "<!" to just after the ">" that ends it: a ">" inside quotes or
// inside a document type's bracketed internal subset (with its own declarations, comments and
// instructions) does not end it. Without an end, to the end of the text.
const char *skipDeclaration(const char *p) {
    // In <!DOCTYPE a [<!ENTITY b "]>">]> the "[" raises the depth to 1, the quoted "]>" is jumped
    // over, the inner ">" is ignored at depth 1, "]" brings the depth back to 0 and the last ">"
    // ends the declaration.
    int subsetDepth = 0;
    for (p += 2; *p; ++p) {
        if (*p == '"' || *p == '\'') {
            const char *quote = std::strchr(p + 1, *p);
            if (!quote)
                break;
            p = quote;
        } else if (subsetDepth > 0 && startsWith(p, "<!--")) {
            // One back, because the loop's ++p steps forward again; with no terminator this lands
            // on the last character and the loop then meets the end of the text. Skipping comments
            // whole also keeps an apostrophe in them from being taken for an opening quote.
            p = skipPast(p + 4, "-->") - 1;
        } else if (subsetDepth > 0 && startsWith(p, "<?")) {
            p = skipPast(p + 2, "?>") - 1;
        } else if (*p == '[') {
            ++subsetDepth;
        } else if (*p == ']' && subsetDepth > 0) {
            --subsetDepth;
        } else if (*p == '>' && subsetDepth == 0) {
            return p + 1;
        }
    }
    return p + std::strlen(p);
}

// Reads text from the position up to the next markup: plain runs with their entities replaced, and
// character-data sections taken as written.
std::string readText() {
    // Adjoining pieces become one text: a<![CDATA[<b>]]>c gives "a<b>c". A comment or a tag ends
    // it, so text on both sides of a comment becomes two nodes.
    std::string text;
    for (;;) {
        if (startsWith(position, cdataStart)) {
            const char *data = position + std::strlen(cdataStart);
            const char *end = std::strstr(data, cdataEnd);
            if (!end)
                end = data + std::strlen(data);
            text.append(data, end);
            position = *end ? end + std::strlen(cdataEnd) : end;
        } else if (*position != '\0' && *position != '<') {
            const char *end = std::strchr(position, '<');
            if (!end)
                end = position + std::strlen(position);
            std::string run(position, end);
            xmlUnescape(run.data());
            // xmlUnescape shortens the run in place without changing its size(), so the append
            // must stop at the new terminator.
            text.append(run.c_str());
            position = end;
        } else {
            return text;
        }
    }
}

// Moving the position as well as the type makes the end stick: a later xmlNextToken finds the
// terminator and reports END_OF_INPUT again.
void endOfInput() {
    position += std::strlen(position);
    tokenType = END_OF_INPUT;
}

char *copyText(const char *text) {
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// A node holding a copy of the token buffer; null when memory runs out.
XmlNode *newNode(int isText) {
    // calloc leaves the links and the attribute list null, which the tree walks and freeNode rely
    // on.
    XmlNode *node = static_cast<XmlNode *>(std::calloc(1, sizeof(XmlNode)));
    if (!node)
        return nullptr;
    node->isText = isText;
    node->text = copyText(tokenBuffer);
    if (!node->text) {
        std::free(node);
        return nullptr;
    }
    return node;
}

// Frees this node alone; its children and siblings must already be reachable from elsewhere.
void freeNode(XmlNode *node) {
    xmlFreeAttributes(node->attributes);
    std::free(node->text);
    std::free(node);
}

void readAttributes(XmlNode *element) {
    // Each call returns a new head that points to the old list. The final null is not stored, so
    // the attributes read so far stay with the element, even after a failure.
    while (XmlAttribute *list = xmlParseAttribute(element->attributes))
        element->attributes = list;
}

} // namespace

const char *xmlSkipName(const char *p) {
    // A first character that cannot start a name gives an empty name, since the result equals p.
    if (!isNameStart(*p))
        return p;
    while (isNameChar(*p))
        ++p;
    return p;
}

void xmlUnescape(char *text) {
    static const struct {
        const char *entity;
        char replacement;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quote;", '"'}};
    char *out = text;
    // One pass in place: the output never gets ahead of the input because a replacement is shorter
    // than its entity. Replaced characters are not read again, so "&amp;lt;" becomes "&lt;" and
    // not "<".
    for (const char *in = text; *in;) {
        bool replaced = false;
        if (*in == '&') {
            for (const auto &e : entities) {
                if (startsWith(in, e.entity)) {
                    *out++ = e.replacement;
                    in += std::strlen(e.entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            *out++ = *in++;
    }
    *out = '\0';
}

void xmlSetToken(int type, const char *start, long length) {
    if (length + 1 > tokenCapacity) {
        // Grows to at least double, so a series of longer tokens costs few reallocations: with
        // capacity 10, a length of 10 needs 11 and gets 20, while a length of 30 gets 31.
        long capacity = length + 1 > 2 * tokenCapacity ? length + 1 : 2 * tokenCapacity;
        char *grown = static_cast<char *>(std::realloc(tokenBuffer, static_cast<size_t>(capacity)));
        // After a failed realloc the old buffer is still valid and stays in use.
        if (!grown) {
            endOfInput();
            return;
        }
        tokenBuffer = grown;
        tokenCapacity = capacity;
    }
    std::memcpy(tokenBuffer, start, static_cast<size_t>(length));
    tokenBuffer[length] = '\0';
    tokenType = type;
}

void xmlSkipIgnorable() {
    const char *before;
    // Repeats until a round moves nothing, since blanks, comments, declarations and instructions
    // can follow each other in any order. Character data also begins with "<!" but is content, so
    // it is left for readText. Blanks before a text are lost here; those after it stay.
    do {
        before = position;
        while (isBlank(*position))
            ++position;
        if (startsWith(position, "<!--"))
            position = skipPast(position + 4, "-->");
        else if (startsWith(position, "<!") && !startsWith(position, cdataStart))
            position = skipDeclaration(position);
        else if (startsWith(position, "<?"))
            position = skipPast(position + 2, "?>");
    } while (position != before);
}

void xmlNextToken() {
    xmlSkipIgnorable();
    if (*position == '\0') {
        tokenType = END_OF_INPUT;
    } else if (startsWith(position, "/>")) {
        tokenType = EMPTY_TAG_CLOSE;
        position += 2;
    } else if (*position == '<' && !startsWith(position, cdataStart)) {
        // Only the "<" or "</" and the name are consumed. Attributes and the closing ">" or "/>"
        // remain for later calls.
        bool endTag = position[1] == '/';
        const char *name = position + (endTag ? 2 : 1);
        const char *end = xmlSkipName(name);
        position = end;
        xmlSetToken(endTag ? END_TAG : START_TAG, name, end - name);
    } else if (*position == '>') {
        tokenType = TAG_CLOSE;
        ++position;
    } else {
        std::string text = readText();
        xmlSetToken(TEXT, text.c_str(), static_cast<long>(text.size()));
    }
}

XmlAttribute *xmlParseAttribute(XmlAttribute *list) {
    for (;;) {
        xmlSkipIgnorable();
        // Leaves the tag's end unread, so that the caller's xmlNextToken can tell ">" from "/>".
        if (*position == '\0' || *position == '>' || startsWith(position, "/>"))
            return nullptr;
        const char *name = position;
        while (*position && !isBlank(*position) && *position != '=' && *position != '>' &&
               !startsWith(position, "/>"))
            ++position;
        const char *nameEnd = position;
        xmlSkipIgnorable();
        if (*position != '=')
            continue; // a word without a value is dropped
        xmlSetToken(ATTRIBUTE_NAME, name, nameEnd - name);
        if (tokenType != ATTRIBUTE_NAME)
            return nullptr;
        // Copied now because the value's xmlSetToken overwrites the buffer.
        char *attributeName = copyText(tokenBuffer);
        ++position;
        while (isBlank(*position))
            ++position;
        const char *value = position;
        const char *valueEnd;
        if (*position == '"' || *position == '\'') {
            value = ++position;
            // value[-1] is the opening quote, so the other kind of quote may appear inside the
            // value. Without a closing quote the value runs to the end of the text.
            const char *quote = std::strchr(value, value[-1]);
            valueEnd = quote ? quote : value + std::strlen(value);
            position = quote ? quote + 1 : valueEnd;
        } else {
            while (*position && !isBlank(*position))
                ++position;
            valueEnd = position;
        }
        xmlSetToken(ATTRIBUTE_VALUE, value, valueEnd - value);
        XmlAttribute *attribute = static_cast<XmlAttribute *>(std::malloc(sizeof(XmlAttribute)));
        char *attributeValue = tokenType == ATTRIBUTE_VALUE ? copyText(tokenBuffer) : nullptr;
        // Any failed allocation releases all three pieces and ends the document; the list passed
        // in is untouched and still belongs to the caller.
        if (!attributeName || !attribute || !attributeValue) {
            std::free(attributeName);
            std::free(attribute);
            std::free(attributeValue);
            endOfInput();
            return nullptr;
        }
        *attribute = XmlAttribute{attributeName, attributeValue, list};
        return attribute;
    }
}

void xmlFreeAttributes(XmlAttribute *list) {
    while (list) {
        XmlAttribute *next = list->next;
        std::free(list->name);
        std::free(list->value);
        std::free(list);
        list = next;
    }
}

// Sibling chains are built in a loop and nesting is tracked on an explicit stack of open elements,
// so neither a long chain nor a deep document grows the call stack; deeper than xmlMaxDepth, the
// document ends.
XmlNode *xmlParseNodes() {
    XmlNode *first = nullptr;
    // Points at the field that receives the next node: the root, a firstChild or a nextSibling.
    // For <a><b/>t</a> it moves from first to a's firstChild, to b's nextSibling, and finally to
    // t's nextSibling.
    XmlNode **link = &first;
    std::vector<XmlNode *> open;
    for (;;) {
        if (tokenType == START_TAG && open.size() < static_cast<size_t>(xmlMaxDepth)) {
            XmlNode *element = newNode(0);
            if (!element) {
                endOfInput();
                continue;
            }
            *link = element;
            readAttributes(element);
            xmlNextToken();
            if (tokenType == TAG_CLOSE) {
                xmlNextToken();
                // Only elements with a separate end tag are pushed; an empty-element tag goes
                // straight on to its sibling.
                open.push_back(element);
                link = &element->firstChild;
                continue;
            }
            if (tokenType == EMPTY_TAG_CLOSE)
                xmlNextToken();
            if (tokenType != END_OF_INPUT) {
                link = &element->nextSibling;
                continue;
            }
        } else if (tokenType == START_TAG) {
            // The cap is reached: ending the input here sends control to the closing loop below.
            endOfInput();
        } else if (tokenType == TEXT) {
            XmlNode *text = newNode(1);
            if (!text) {
                endOfInput();
                continue;
            }
            *link = text;
            xmlNextToken();
            if (tokenType != END_OF_INPUT) {
                link = &text->nextSibling;
                continue;
            }
        }
        // The current chain has ended: close the elements it was the content of, up to one whose own
        // chain goes on.
        XmlNode *resumed = nullptr;
        // An end tag closes one element, after which its siblings continue. At the end of input no
        // element resumes, so the loop empties the stack. An end tag with nothing open skips the
        // loop and ends the parse.
        while (!resumed && !open.empty()) {
            XmlNode *element = open.back();
            open.pop_back();
            if (tokenType == END_TAG) {
                // The end tag's name is not compared with the element's.
                do
                    xmlNextToken();
                while (tokenType != TAG_CLOSE && tokenType != END_OF_INPUT);
                xmlNextToken();
            }
            if (tokenType != END_OF_INPUT)
                resumed = element;
        }
        if (!resumed)
            return first;
        link = &resumed->nextSibling;
    }
}

XmlNode *xmlParse(char *document) {
    if (!document)
        return nullptr;
    // The document must stay in place during the parse, but the finished tree does not refer to
    // it.
    position = document;
    xmlNextToken();
    return xmlParseNodes();
}

XmlNode *xmlFindElement(XmlNode *first, const char *name) {
    // Looks at this chain only, not at descendants; to search inside an element, pass its
    // firstChild.
    for (XmlNode *node = first; node; node = node->nextSibling)
        if (!node->isText && std::strcmp(node->text, name) == 0)
            return node;
    return nullptr;
}

char *xmlGetAttribute(XmlNode *element, const char *name) {
    if (!element)
        return nullptr;
    // The result points into the tree and is valid until the tree is freed.
    for (XmlAttribute *attribute = element->attributes; attribute; attribute = attribute->next)
        if (std::strcmp(attribute->name, name) == 0)
            return attribute->value;
    return nullptr;
}

// Without recursion: a node's children are spliced in before its next sibling, so the tree is freed
// as one chain.
void xmlFreeTree(XmlNode *node) {
    while (node) {
        if (node->firstChild) {
            XmlNode *last = node->firstChild;
            while (last->nextSibling)
                last = last->nextSibling;
            // For a with children b and c and sibling d, the chain becomes a, b, c, d. The next
            // sibling is read only after the splice, so the children are freed next.
            last->nextSibling = node->nextSibling;
            node->nextSibling = node->firstChild;
            node->firstChild = nullptr;
        }
        XmlNode *next = node->nextSibling;
        freeNode(node);
        node = next;
    }
}
