// libFuzzer target of the XML reader: any bytes, cut at the first zero as the reader sees them,
// must parse without a fault, give a tree that can be walked, and free cleanly.
#include "common/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Visits every node without recursion and asks the lookups something about each element.
size_t walk(XmlNode *root) {
    size_t nodes = 0;
    XmlNode *stack[xmlMaxDepth + 1];
    int depth = 0;
    for (XmlNode *node = root; node || depth > 0;) {
        if (!node) {
            node = stack[--depth];
            continue;
        }
        ++nodes;
        if (!node->isText) {
            xmlGetAttribute(node, "id");
            xmlFindElement(node, node->text);
        }
        if (node->firstChild) {
            if (depth > xmlMaxDepth)
                __builtin_trap(); // nesting beyond the cap
            stack[depth++] = node->nextSibling;
            node = node->firstChild;
        } else {
            node = node->nextSibling;
        }
    }
    return nodes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string document(reinterpret_cast<const char *>(data), size);
    XmlNode *tree = xmlParse(document.data());
    walk(tree);
    xmlFreeTree(tree);
    return 0;
}
