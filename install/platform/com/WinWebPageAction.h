// A line of the UI script for a page, read as the action it names: a call of the page's
// window.external with literal arguments, or an action on one of the page's elements.
#pragma once

#include "WinCom.h"

#include <optional>
#include <string>
#include <vector>

namespace wpx::webpage {

// Page actions: name(arguments), the arguments written as script literals.
struct PageAction {
    std::string name;
    std::vector<VARIANT> arguments; // in script order
    PageAction() = default;
    PageAction(const PageAction &) = delete; // a copy would clear the same values twice
    PageAction &operator=(const PageAction &) = delete;
    ~PageAction() {
        for (VARIANT &argument : arguments)
            VariantClear(&argument);
    }
};

// A call name(arguments) or a bare name; false for a line that is neither.
bool readPageAction(const std::string &text, PageAction &action);

// "click <element>", "tick <element> [1|0]", "key <name>": an element is named by its id when
// the name is a plain word, else by a selector.
struct ElementAction {
    std::string verb;
    std::string target;
    std::string argument;
};

// The element action a line names; nothing for any other line.
std::optional<ElementAction> elementActionOf(const std::string &line);

} // namespace wpx::webpage
