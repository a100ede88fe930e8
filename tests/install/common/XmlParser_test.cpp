/*
 * Checks an XML parser by feeding it document strings and comparing the resulting trees. parse()
 * runs the parser and takes ownership of the tree, and describe() flattens the tree into one line
 * that a table can hold. Malformed input is expected to give whatever tree was built up to that
 * point, or none, rather than an error. Further tests cover look-ups, two trees alive at once,
 * very long sibling chains and the limit on nesting.
 */
#include "common/XmlParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Lets a unique_ptr free the tree on every way out of a test, a failed ASSERT included.
struct TreeDeleter {
    void operator()(XmlNode *node) const { xmlFreeTree(node); }
};
using Tree = std::unique_ptr<XmlNode, TreeDeleter>;

// xmlParse works on this function's own copy, which is gone on return, so the nodes must not point
// into it. Without a tree the result is an empty pointer.
Tree parse(std::string document) {
    return Tree(xmlParse(document.data()));
}

// A compact picture of a tree: elements as name[attributes in list order]{children}, text in quotes,
// siblings separated by blanks.
std::string describe(const XmlNode *node) {
    // A null node gives an empty string, which is how the table below writes "no tree".
    std::string out;
    // Siblings are walked in a loop; only going down to children recurses.
    for (; node; node = node->nextSibling) {
        if (!out.empty())
            out += " ";
        if (node->isText) {
            out.append("'").append(node->text).append("'");
            continue;
        }
        out += node->text;
        if (node->attributes) {
            out += "[";
            for (const XmlAttribute *a = node->attributes; a; a = a->next)
                out.append(a->name).append("=").append(a->value).append(a->next ? "," : "");
            out += "]";
        }
        if (node->firstChild)
            out.append("{").append(describe(node->firstChild)).append("}");
    }
    return out;
}

// Some rules the table pins: entities are decoded in text but not in attribute values, and unknown
// ones stay as written. An end tag closes the innermost open element whatever its name, so in
// <a><b>1</x></y><c/> the first closes b, the second closes a, and c becomes a's sibling. With
// nothing open, an end tag ends the document.
TEST(XmlParserTest, Documents) {
    // name is shown when a row fails, document is the input, and tree is the picture that
    // describe() must give. Attributes appear in list order, the latest first: a="1" a="2" becomes
    // [a=2,a=1].
    struct Case {
        const char *name, *document, *tree;
    } cases[] = {
        {"prolog, comment and doctype before the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<!DOCTYPE config SYSTEM "
         "\"c.dtd\">\n"
         "<config version=\"2\"><item>x</item></config>",
         "config[version=2]{item{'x'}}"},
        {"comments and instructions between elements", "<a><!-- c --><b/><?pi x?>\n<c/></a>", "a{b c}"},
        {"entities", "<t>&lt; b &amp;&amp; &gt;&apos;&quote;</t>", "t{'< b && >'\"'}"},
        {"unknown entities stay", "<t>&quot; &#65; &copy; &amp</t>", "t{'&quot; &#65; &copy; &amp'}"},
        {"trailing white space stays in text", "<t>  hi \n</t>", "t{'hi \n'}"},
        {"duplicate attributes, the later first", "<e a=\"1\" a=\"2\"/>", "e[a=2,a=1]"},
        {"quoted, unquoted, valueless and '>' inside quotes", "<e x=\"1\" flag y=2 z=\"a>b\" />",
         "e[z=a>b,y=2,x=1]"},
        {"values are not decoded", "<e v=\"&amp;\" w=\"&lt;\" />", "e[w=&lt;,v=&amp;]"},
        {"single-quoted values end at their quote", "<r><e a='x y' b='say \"hi\"'><c/></e><d/></r>",
         "r{e[b=say \"hi\",a=x y]{c} d}"},
        {"a word without a value before the tag's end", "<e flag><b/></e><f flag/><g/>", "e{b} f g"},
        {"blanks around '='", "<e a = \"1\" b\t=\n'2' c= \"3\"/><f/>", "e[c=3,b=2,a=1] f"},
        {"mixed content keeps every child in order", "<r><a>text<b/>more<c>1</c>tail</a><d/></r><e/>",
         "r{a{'text' b 'more' c{'1'} 'tail'} d} e"},
        {"mixed content at the top", "<a>text<b/></a><c/>", "a{'text' b} c"},
        {"document type with an internal subset",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE config [\n  <!ELEMENT config (item)*>\n"
         "  <!ENTITY e \"a > b ]\">\n  <!-- ]> -->\n  <!ATTLIST item id CDATA '>'>\n]>\n"
         "<config><item id=\"1\">x</item></config>",
         "config{item[id=1]{'x'}}"},
        {"character data is kept as written", "<t><![CDATA[x > y & z &amp; <b/>]]></t><u/>",
         "t{'x > y & z &amp; <b/>'} u"},
        {"character data joins the text around it", "<t>a &lt; <![CDATA[<b>]]> &gt; c</t>",
         "t{'a < <b> > c'}"},
        {"character data with ']' and '>' inside", "<t><![CDATA[a]b]]c>d]]]></t>", "t{'a]b]]c>d]'}"},
        {"unterminated character data runs to the end", "<t><![CDATA[abc", "t{'abc'}"},
        {"end tag names are not compared", "<a><b>1</x></y><c/>", "a{b{'1'}} c"},
        {"unclosed element keeps its children", "<root><a>1</a><b>2", "root{a{'1'} b{'2'}}"},
        {"unterminated quoted value runs to the end", "<a x=\"abc", "a[x=abc]"},
        {"unclosed comment", "<a/><!-- never closed <b/>", "a"},
        {"top-level siblings", "<a/><b></b>tail", "a b 'tail'"},
        {"a comment after text", "<r>one<!-- --></r><s/>", "r{'one'} s"},
        {"empty name after '<'", "<1a/>", "{}"},
        {"empty document", "", ""},
        {"white space only", " \t\r\n ", ""},
        {"comments and declarations only", "<!-- a --> <?xml?> <!DOCTYPE x>\n", ""},
        {"a stray end tag", "</a><b/>", ""},
    };
    for (const Case &c : cases) {
        Tree tree = parse(c.document);
        std::string picture = describe(tree.get());
        // An element with an empty name and nothing in it is drawn as an empty string, just like
        // no tree at all. For this row the node itself is examined, and the picture in the table
        // is not compared.
        if (std::string(c.name) == "empty name after '<'")
            EXPECT_TRUE(tree && !tree->isText && std::string(tree->text).empty()) << picture;
        else
            EXPECT_EQ(c.tree, picture) << c.name;
    }
}

TEST(XmlParserTest, LookupsAndNullDocument) {
    // The last item carries id twice, to show which of the two a look-up returns.
    Tree tree = parse("<list>lead<item id=\"1\"/><Item id=\"2\"/><item id=\"3\" id=\"4\"/></list>");
    EXPECT_EQ(nullptr, xmlParse(nullptr));
    // The lookup passes over the leading text to the first item.
    XmlNode *list = xmlFindElement(tree.get(), "list");
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, xmlFindElement(tree.get(), "item")); // the items are the list's children
    // A look-up covers the given node and its later siblings, not their children, so searching a
    // level means passing its first child.
    XmlNode *item = xmlFindElement(list->firstChild, "item");
    ASSERT_NE(nullptr, item);
    EXPECT_STREQ("1", xmlGetAttribute(item, "id"));
    // Names are compared with their case: Item is not item.
    XmlNode *upper = xmlFindElement(list->firstChild, "Item");
    ASSERT_NE(nullptr, upper);
    EXPECT_STREQ("2", xmlGetAttribute(upper, "id"));
    // Searching on has to start behind the current hit, or the same item would be found again. The
    // Item in between is passed over.
    XmlNode *last = xmlFindElement(item->nextSibling, "item");
    ASSERT_NE(nullptr, last);
    // The later duplicate stands first in the list, so it is the one found.
    EXPECT_STREQ("4", xmlGetAttribute(last, "id"));
    EXPECT_EQ(nullptr, xmlGetAttribute(last, "ID"));
    // Null nodes are accepted, so the result of a failed look-up can be passed straight on.
    EXPECT_EQ(nullptr, xmlGetAttribute(nullptr, "id"));
    EXPECT_EQ(nullptr, xmlFindElement(nullptr, "item"));
    xmlFreeTree(nullptr);
}

TEST(XmlParserTest, TokenBufferIsReusedAcrossDocuments) {
    std::string longText(100000, 'x');
    // The first tree stays alive during the second parse. If its text pointed into a buffer that
    // both parses use, the second document would overwrite it.
    Tree first = parse("<a>" + longText + "</a>");
    ASSERT_TRUE(first && first->firstChild);
    EXPECT_EQ(longText, first->firstChild->text);
    Tree second = parse("<b>y</b>");
    EXPECT_EQ("b{'y'}", describe(second.get()));
    EXPECT_EQ(longText, first->firstChild->text); // the tree holds its own copies
}

// Counts the node and its later siblings, in a loop because the chains here are far too long for
// one stack frame per node.
size_t countChain(const XmlNode *node) {
    size_t count = 0;
    for (; node; node = node->nextSibling)
        ++count;
    return count;
}

TEST(XmlParserTest, ManySiblingsNeitherOverflowNorLoseNodes) {
    // The same items are parsed twice, as children of one root and as top-level siblings.
    const size_t siblings = 300000;
    std::string items;
    for (size_t i = 0; i < siblings; ++i)
        items += "<i n=\"" + std::to_string(i) + "\"/>";

    Tree nested = parse("<r>" + items + "</r>");
    ASSERT_TRUE(nested);
    EXPECT_EQ(1u, countChain(nested.get()));
    EXPECT_EQ(siblings, countChain(nested->firstChild));
    const XmlNode *last = nested->firstChild;
    while (last->nextSibling)
        last = last->nextSibling;
    // Numbering starts at 0, so the last of 300000 items must carry 299999; this shows that the
    // order is kept as well as the count.
    EXPECT_STREQ("299999", xmlGetAttribute(const_cast<XmlNode *>(last), "n"));

    Tree topLevel = parse(items);
    EXPECT_EQ(siblings, countChain(topLevel.get()));
}

// Follows first children only and does not count text: <a><b>x</b></a> has depth 2.
size_t depthOf(const XmlNode *node) {
    size_t depth = 0;
    for (; node && !node->isText; node = node->firstChild)
        ++depth;
    return depth;
}

TEST(XmlParserTest, NestingIsCapped) {
    std::string within, beyond;
    // Exactly as many levels as allowed, each one closed, so the element behind them must still be
    // read.
    for (int i = 0; i < xmlMaxDepth; ++i)
        within += "<d>";
    for (int i = 0; i < xmlMaxDepth; ++i)
        within += "</d>";
    Tree closed = parse(within + "<after/>");
    ASSERT_TRUE(closed);
    EXPECT_EQ(static_cast<size_t>(xmlMaxDepth), depthOf(closed.get()));
    // The fallback to an empty string turns a missing sibling into a failed comparison instead of
    // a crash.
    EXPECT_EQ("after", std::string(closed->nextSibling ? closed->nextSibling->text : ""));

    // Far more levels than allowed, and none closed. The tree must stop at the cap, with neither
    // the text nor the last element in it.
    for (int i = 0; i < 200000; ++i)
        beyond += "<d>";
    Tree deep = parse(beyond + "text" + "<after/>");
    ASSERT_TRUE(deep);
    EXPECT_EQ(static_cast<size_t>(xmlMaxDepth), depthOf(deep.get()));
    EXPECT_EQ(nullptr, deep->nextSibling); // the document ends at the cap
}

} // namespace
