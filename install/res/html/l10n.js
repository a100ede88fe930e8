// String files of the pages: <page base name>_<locale>.wxl beside the page, an XML document whose
// "String" elements each give an element's text by its id. Bracketed pieces of a text become links:
// [label] takes the target of the page's urls table under the element's id, [#key|label] the target
// under that key of the element's entry.
var l10n = (function () {
    var Filename = require("Filename");
    var log = require("log");

    function escapeMarkup(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;");
    }

    function linkTargets(id) {
        return typeof urls !== "undefined" && urls.hasOwnProperty(id) ? urls[id] : undefined;
    }

    // The text with its bracketed pieces made anchors whose address is "#" and whose target is kept
    // in the anchor's "linktarget" attribute.
    function resolveLinks(id, text) {
        var entry = linkTargets(id);
        return text.replace(/\[(#([^|\]]*)\|)?([^\]]*)\]/g, function (whole, keyed, key, label) {
            var target;
            if (keyed)
                target = entry !== null && typeof entry === "object" && entry.hasOwnProperty(key) ? entry[key] : undefined;
            else
                target = typeof entry === "string" ? entry : undefined;
            if (target === undefined)
                return whole;
            return '<a href="#" linktarget="' + escapeMarkup(target) + '">' + label + "</a>";
        });
    }

    function stringFileUrl(pageUrl, locale) {
        return Filename.join(Filename.dirName(pageUrl), Filename.baseName(pageUrl, true) + "_" + locale + ".wxl");
    }

    function nodeText(node) {
        return node.text !== undefined ? node.text : node.textContent;
    }

    function apply(url) {
        var root = document.getElementById("root");
        if (root)
            root.style.display = "none";
        try {
            var doc = require("activex").create("Msxml2.DOMDocument");
            doc.async = false;
            if (!doc.load(url) || (doc.parseError && doc.parseError.errorCode !== 0))
                throw new Error("cannot load the string file " + url);
            var strings = doc.getElementsByTagName("String");
            for (var i = 0; i < strings.length; i++) {
                var id = strings[i].getAttribute("Id");
                var text = nodeText(strings[i]);
                var element = document.getElementById(id);
                if (element)
                    element.innerHTML = resolveLinks(id, text);
                else if (id === "title") {
                    document.title = text;
                    host.setWindowProp("title", text);
                }
            }
        } finally {
            if (root)
                root.style.display = "block";
        }
    }

    return {
        stringFileUrl: stringFileUrl,
        resolveLinks: resolveLinks,
        setLocale: function (locale) {
            var url = stringFileUrl(document.location.href, locale);
            log.trace("string file " + url);
            apply(url);
        }
    };
})();
