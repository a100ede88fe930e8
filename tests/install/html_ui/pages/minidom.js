// A small document model for running the removal pages' scripts under Node: elements, text nodes,
// innerHTML and textContent, ids, tag lookups, focus, clicks that bubble to onclick handlers (and
// through labels to their controls), and a strict parser for the well-formed markup of the pages and
// of their string files (a mismatched end tag is an error, so malformed files fail the tests).
'use strict';

const VOID = new Set(['img', 'input', 'meta', 'link', 'br', 'hr']);
const RAW = new Set(['script', 'style']);

function decode(text) {
    return text.replace(/&(amp|lt|gt|quot|apos|#39);/g, (m, e) =>
        ({amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", '#39': "'"})[e]);
}
function encode(text, attribute) {
    let out = String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    return attribute ? out.replace(/"/g, '&quot;') : out;
}

class Node {
    constructor(document) {
        this.ownerDocument = document;
        this.parentNode = null;
        this.childNodes = [];
    }
    get firstChild() {
        return this.childNodes[0] || null;
    }
    appendChild(child) {
        if (child.parentNode)
            child.parentNode.removeChild(child);
        child.parentNode = this;
        this.childNodes.push(child);
        return child;
    }
    removeChild(child) {
        const at = this.childNodes.indexOf(child);
        if (at < 0)
            throw new Error('removeChild: not a child');
        this.childNodes.splice(at, 1);
        child.parentNode = null;
        return child;
    }
    get textContent() {
        return this.childNodes.map((c) => c.textContent).join('');
    }
    set textContent(text) {
        this.childNodes.forEach((c) => (c.parentNode = null));
        this.childNodes = [];
        this.appendChild(new Text(this.ownerDocument, String(text)));
    }
    // Elements below this node in document order, with the tag name (any: "*").
    getElementsByTagName(name) {
        const out = [];
        const want = name.toLowerCase();
        const walk = (node) => {
            for (const c of node.childNodes) {
                if (c instanceof Element) {
                    if (want === '*' || c.tagName.toLowerCase() === want)
                        out.push(c);
                    walk(c);
                }
            }
        };
        walk(this);
        return out;
    }
}

class Text extends Node {
    constructor(document, value) {
        super(document);
        this.nodeValue = value;
    }
    get textContent() {
        return this.nodeValue;
    }
    serialize() {
        return encode(this.nodeValue, false);
    }
}

class Element extends Node {
    constructor(document, tagName) {
        super(document);
        this.tagName = tagName;
        this.attributes = new Map();
        this.style = {display: ''};
        this.onclick = null;
        this.checked = false;
        this.disabled = false;
    }
    getAttribute(name) {
        return this.attributes.has(name) ? this.attributes.get(name) : null;
    }
    setAttribute(name, value) {
        value = String(value);
        if (name === 'style') {
            const m = /display\s*:\s*([a-z-]+)/.exec(value);
            this.style.display = m ? m[1] : '';
            return;
        }
        if (name === 'checked')
            this.checked = true;
        this.attributes.set(name, value);
    }
    get id() {
        return this.getAttribute('id') || '';
    }
    set id(value) {
        this.setAttribute('id', value);
    }
    get className() {
        return this.getAttribute('class') || '';
    }
    set className(value) {
        this.setAttribute('class', value);
    }
    get type() {
        return this.getAttribute('type') || '';
    }
    set type(value) {
        this.setAttribute('type', value);
    }
    get htmlFor() {
        return this.getAttribute('for') || '';
    }
    set htmlFor(value) {
        this.setAttribute('for', value);
    }
    // MSXML's name for the text of a node.
    get text() {
        return this.textContent;
    }
    get innerHTML() {
        return this.childNodes.map((c) => c.serialize()).join('');
    }
    set innerHTML(markup) {
        this.childNodes.forEach((c) => (c.parentNode = null));
        this.childNodes = [];
        for (const c of parse(this.ownerDocument, String(markup), false))
            this.appendChild(c);
    }
    serialize() {
        let attrs = '';
        for (const [k, v] of this.attributes)
            attrs += ` ${k}="${encode(v, true)}"`;
        if (this.style.display)
            attrs += ` style="display: ${this.style.display}"`;
        const tag = this.tagName.toLowerCase();
        if (VOID.has(tag))
            return `<${tag}${attrs}/>`;
        return `<${tag}${attrs}>${this.innerHTML}</${tag}>`;
    }
    // As in a browser, an element that is not displayed does not take the focus.
    focus() {
        if (this.isShown())
            this.ownerDocument.activeElement = this;
    }
    // A user's click: a check box toggles, then onclick handlers run from the element up with the
    // element as the event's target; a click inside a label then clicks the control it labels, as
    // browsers do.
    click() {
        if (this.tagName.toLowerCase() === 'input' && this.type === 'checkbox')
            this.checked = !this.checked;
        const event = {target: this, srcElement: this};
        for (let node = this; node instanceof Element; node = node.parentNode) {
            if (typeof node.onclick === 'function')
                node.onclick.call(node, event);
        }
        const label = this.closest('label');
        const control = label && label.htmlFor ? this.ownerDocument.getElementById(label.htmlFor) : null;
        if (control && control !== this)
            control.click();
    }
    // The element or its nearest ancestor with that tag name, or null.
    closest(tag) {
        for (let node = this; node instanceof Element; node = node.parentNode)
            if (node.tagName.toLowerCase() === tag)
                return node;
        return null;
    }
    // Displayed: neither it nor an ancestor has display "none" set on it.
    isShown() {
        for (let node = this; node instanceof Element; node = node.parentNode)
            if (node.style.display === 'none')
                return false;
        return true;
    }
}

class Document extends Node {
    constructor(href) {
        super(null);
        this.ownerDocument = this;
        this.location = {href};
        this.title = '';
        this.activeElement = null;
    }
    createElement(tag) {
        return new Element(this, tag.toUpperCase());
    }
    createTextNode(text) {
        return new Text(this, String(text));
    }
    getElementById(id) {
        return this.getElementsByTagName('*').find((e) => e.getAttribute('id') === String(id)) || null;
    }
    get documentElement() {
        return this.getElementsByTagName('html')[0] || this.childNodes[0];
    }
}

// Nodes of a markup text; xml keeps tag names as written and knows no void or raw-text elements.
function parse(document, text, xml) {
    const root = new Element(document, '#root');
    const stack = [root];
    let at = 0;
    const top = () => stack[stack.length - 1];
    const tagName = (name) => (xml ? name : name.toUpperCase());
    while (at < text.length) {
        if (text.startsWith('<!--', at)) {
            const end = text.indexOf('-->', at);
            if (end < 0)
                throw new Error('unterminated comment');
            at = end + 3;
        } else if (text.startsWith('<!', at) || text.startsWith('<?', at)) {
            at = text.indexOf('>', at) + 1;
            if (at === 0)
                throw new Error('unterminated declaration');
        } else if (text.startsWith('</', at)) {
            const end = text.indexOf('>', at);
            const name = text.slice(at + 2, end).trim();
            if (stack.length < 2 || top().tagName !== tagName(name))
                throw new Error(`mismatched end tag </${name}> for <${top().tagName}>`);
            stack.pop();
            at = end + 1;
        } else if (text[at] === '<') {
            const m = /^<([A-Za-z][\w:.-]*)((?:\s+[\w:.-]+\s*=\s*"[^"]*")*)\s*(\/?)>/.exec(text.slice(at));
            if (!m)
                throw new Error('bad tag at ' + JSON.stringify(text.slice(at, at + 40)));
            const element = new Element(document, tagName(m[1]));
            for (const a of m[2].matchAll(/([\w:.-]+)\s*=\s*"([^"]*)"/g))
                element.setAttribute(a[1], decode(a[2]));
            top().appendChild(element);
            at += m[0].length;
            const lower = m[1].toLowerCase();
            if (!xml && RAW.has(lower)) {
                const end = text.indexOf(`</${m[1]}>`, at);
                if (end < 0)
                    throw new Error(`unterminated <${m[1]}>`);
                if (end > at)
                    element.appendChild(new Text(document, text.slice(at, end)));
                at = end + m[1].length + 3;
            } else if (!m[3] && !(!xml && VOID.has(lower))) {
                stack.push(element);
            }
        } else {
            let end = text.indexOf('<', at);
            if (end < 0)
                end = text.length;
            top().appendChild(new Text(document, decode(text.slice(at, end))));
            at = end;
        }
    }
    if (stack.length !== 1)
        throw new Error(`unclosed <${top().tagName}>`);
    const nodes = root.childNodes.slice();
    nodes.forEach((n) => (n.parentNode = null));
    return nodes;
}

function parseDocument(text, href, xml) {
    const document = new Document(href);
    for (const n of parse(document, text, xml))
        document.appendChild(n);
    return document;
}

module.exports = {parseDocument, Element, Text};
