// Page assembly: the page's source blocks move into the skeleton, the string file of the host's
// locale fills in the texts, links report their clicks to the host, and the last button takes the
// keyboard focus when the page has loaded.
function moveSourceBlocks() {
    var parts = ["header", "main", "footer_left", "footer_right"];
    for (var i = 0; i < parts.length; i++) {
        var source = getElement(parts[i] + ".src");
        var target = getElement(parts[i]);
        if (source && target) {
            target.innerHTML = source.innerHTML;
            source.parentNode.removeChild(source);
        }
    }
}

function wireLinks() {
    var anchors = document.getElementsByTagName("a");
    for (var i = 0; i < anchors.length; i++) {
        var target = anchors[i].getAttribute("linktarget");
        if (target === null || target === undefined)
            continue;
        anchors[i].onclick = (function (t) {
            return function () {
                host.notify("a", t);
            };
        })(target);
    }
}

// Runs at the end of the body, inside a guard that ignores its errors.
function initLayout() {
    moveSourceBlocks();
    l10n.setLocale(host.getLocale());
    wireLinks();
}

function focusLastButton() {
    var buttons = document.getElementsByTagName("button");
    for (var i = buttons.length - 1; i >= 0; i--) {
        try {
            if (buttons[i].style.display !== "none" && !buttons[i].disabled) {
                buttons[i].focus();
                return;
            }
        } catch (e) {
            // a button that cannot take the focus: try the one before
        }
    }
}

window.onload = function () {
    focusLastButton();
    if (typeof onPageLoad === "function")
        onPageLoad();
};
