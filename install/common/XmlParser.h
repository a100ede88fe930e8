// A minimal, non-validating reader for the small XML documents the installer downloads. It builds a
// tree of element and text nodes with their attributes, skips comments, markup declarations and
// processing instructions, replaces five entities in text (character-data sections stay as written),
// and never fails: malformed input gives a shorter tree or null.
//
// The reader keeps its state in process-wide variables: parse one document at a time.
#pragma once

struct XmlAttribute {
    char *name;
    char *value;
    XmlAttribute *next;
};

struct XmlNode {
    int isText; // 1 text node, 0 element
    char *text; // the element's name or the text
    XmlNode *nextSibling;
    XmlNode *firstChild;
    XmlAttribute *attributes; // in reverse document order
};

// Elements nest at most this deep; a start tag below it ends the document there.
constexpr int xmlMaxDepth = 256;

// The first top-level node (with its following siblings), or null. The tree holds copies of the text.
XmlNode *xmlParse(char *document);
// The first element of the sibling chain from `first` named `name` (case-sensitive), or null.
XmlNode *xmlFindElement(XmlNode *first, const char *name);
// The value of the element's last attribute of that name in the document, or null.
char *xmlGetAttribute(XmlNode *element, const char *name);
// Frees the node, its children and its following siblings; null is allowed.
void xmlFreeTree(XmlNode *node);

// The reader's steps.
const char *xmlSkipName(const char *p);
void xmlUnescape(char *text);
void xmlSetToken(int type, const char *start, long length);
void xmlSkipIgnorable();
void xmlNextToken();
XmlAttribute *xmlParseAttribute(XmlAttribute *list);
void xmlFreeAttributes(XmlAttribute *list);
XmlNode *xmlParseNodes();
