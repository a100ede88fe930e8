// Small helpers of the pages.

// The element with that id, or null.
function getElement(id) {
    return document.getElementById(id);
}

// The plain text of an element, and replacing its content by plain text (never read as markup).
function getText(element) {
    return element.textContent !== undefined ? element.textContent : element.innerText;
}
function setText(element, text) {
    while (element.firstChild)
        element.removeChild(element.firstChild);
    element.appendChild(document.createTextNode(text));
}

function showElement(id, visible) {
    var element = getElement(id);
    if (element)
        element.style.display = visible ? "" : "none";
}

// The maker's page about out-of-date versions, the target of the "More information" links.
var olderVersionsInfoUrl = "https://www.orviksoft.com/en/download/faq/remove_olderversions.xml";
