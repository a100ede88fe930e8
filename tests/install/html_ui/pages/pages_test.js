// Runs the removal pages' scripts under Node on a small document model, with a recording stand-in
// for window.external, and checks what the pages show and what they report to the host.
//
//   node pages_test.js <resource folder> [group...]      (no group: all of them)
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const {parseDocument} = require('./minidom');

const resDir = process.argv[2];
const base = 'res://C:%5CProgram%20Files%5COrvik%5Corvsetup.exe/';
const languages = ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt_BR', 'sv', 'zh_CN', 'zh_TW'];
const pageNames = ['orvikscrub', 'orvikscrub_versions', 'orvikscrub_progress', 'orvikscrub_complete',
                   'orvikscrub_drs'];

// A resource by the last piece of its address, found without regard to case as the program's are.
function readResource(address) {
    const name = address.replace(/[?#].*$/, '').split('/').pop().toLowerCase();
    const file = fs.readdirSync(resDir).find((f) => f.toLowerCase() === name);
    if (!file)
        throw new Error('no resource ' + name);
    return fs.readFileSync(path.join(resDir, file), 'utf8');
}

// MSXML's document as the string-file reader uses it.
class XmlDocumentStandIn {
    constructor(page) {
        this.page = page;
        this.async = true;
        this.parseError = {errorCode: 0};
        this.document = null;
    }
    load(url) {
        this.page.loads.push(url);
        assert.strictEqual(this.async, false, 'string files load synchronously');
        try {
            this.document = parseDocument(readResource(url), url, true);
            return true;
        } catch (e) {
            this.parseError = {errorCode: -1, reason: e.message};
            return false;
        }
    }
    getElementsByTagName(name) {
        return this.document.getElementsByTagName(name);
    }
}

// One page loaded at the program's address, its scripts run and its load event fired. options:
// locale (the host's; null: no window.external at all), stringFiles (false: none can be loaded).
function openPage(name, options = {}) {
    const href = base + name + '.html';
    const document = parseDocument(readResource(href), href, false);
    const page = {document, calls: [], logs: [], alerts: [], loads: []};
    const external = {
        getLocale: () => (page.calls.push(['getLocale']), options.locale || 'en'),
        notify: (...args) => {
            if (options.failingNotify) {
                // What a host that offers the method reports for an argument it cannot take.
                const error = new Error('Type mismatch');
                error.number = -2147352571;
                throw error;
            }
            page.calls.push(['notify', ...args.map(String)]);
        },
        log: (...args) => page.logs.push(args.join('')),
        setWindowProp: (...args) => page.calls.push(['setWindowProp', ...args.map(String)]),
    };
    const window = {
        document,
        external: options.locale === null ? undefined : options.bareExternal ? {} : external,
        alert: (text) => page.alerts.push(text),
        ActiveXObject: function (progId) {
            assert.strictEqual(progId, 'Msxml2.DOMDocument');
            if (options.stringFiles === false)
                throw new Error('Automation server cannot create object');
            return new XmlDocumentStandIn(page);
        },
    };
    window.window = window;
    page.context = vm.createContext(window);
    for (const script of document.getElementsByTagName('script')) {
        const src = script.getAttribute('src');
        const code = src ? readResource(src) : script.textContent;
        vm.runInContext(code, page.context, {filename: src || name + '.html'});
    }
    if (typeof window.onload === 'function')
        window.onload();
    page.run = (code) => vm.runInContext(code, page.context);
    page.el = (id) => {
        const e = document.getElementById(id);
        assert.ok(e, 'no element ' + id);
        return e;
    };
    page.text = (id) => page.el(id).textContent.replace(/\s+/g, ' ').trim();
    page.notifications = () => page.calls.filter((c) => c[0] === 'notify').map((c) => c.slice(1));
    page.anchor = (id) => {
        const anchors = page.el(id).getElementsByTagName('a');
        assert.strictEqual(anchors.length, 1, 'one link in ' + id);
        return anchors[0];
    };
    return page;
}

function stringIds(name, lang) {
    const doc = parseDocument(readResource(`${name}_${lang}.wxl`), '', true);
    const root = doc.getElementsByTagName('WixLocalization')[0];
    assert.ok(root, `${name}_${lang}.wxl has its root`);
    return {
        root,
        ids: doc.getElementsByTagName('String').map((s) => s.getAttribute('Id')),
    };
}

const groups = {
    // Every page has a string file per language, each with the English file's ids in its order.
    strings() {
        const codepages = {ja: '932', ko: '949', zh_CN: '936', zh_TW: '950'};
        for (const name of pageNames) {
            const english = stringIds(name, 'en').ids;
            for (const lang of languages) {
                const {root, ids} = stringIds(name, lang);
                assert.deepStrictEqual(ids, english, `${name}_${lang}.wxl ids`);
                assert.strictEqual(root.getAttribute('Culture'), 'en-us');
                assert.strictEqual(root.getAttribute('Codepage'), codepages[lang] || '1252', `${name}_${lang}`);
                // Every element the file names exists on its page, apart from the two page-wide ids.
                const page = openPage(name, {locale: lang});
                for (const id of ids.filter((i) => i !== 'title' && i !== 'lang'))
                    assert.ok(page.document.getElementById(id), `${name}: element ${id}`);
                assert.ok(!page.text('root').includes('['), `${name}_${lang}: a link left in brackets`);
            }
        }
    },

    summary() {
        const page = openPage('orvikscrub');
        assert.strictEqual(page.loads[0], base + 'orvikscrub_en.wxl');
        assert.strictEqual(page.el('root').style.display, 'block');
        assert.strictEqual(page.document.title, 'Orvik Setup - Uninstall out-of-date versions');
        assert.deepStrictEqual(page.calls.slice(0, 2),
                               [['getLocale'], ['setWindowProp', 'title', 'Orvik Setup - Uninstall out-of-date versions']]);
        assert.strictEqual(page.text('headerText'), 'Out-of-Date Orvik versions Detected');
        assert.strictEqual(page.text('uninstallBtn'), 'Uninstall >');
        assert.strictEqual(page.text('laterBtn'), 'Remind Me Later');
        assert.strictEqual(page.document.activeElement, page.el('uninstallBtnCtrl'), 'focus on the last button');

        page.anchor('manageListLink').click();
        page.anchor('moreInfo').click();
        page.el('laterBtnCtrl').click();
        page.el('uninstallBtnCtrl').click();
        assert.deepStrictEqual(page.notifications(), [
            ['a', 'manageListLink'],
            ['a', 'https://www.orviksoft.com/en/download/faq/remove_olderversions.xml'],
            ['cancel'], ['next'],
        ]);
        assert.strictEqual(page.anchor('manageListLink').getAttribute('href'), '#');
        assert.strictEqual(page.text('manageListLink'), 'See List of the Orvik Versions');
        assert.ok(page.text('moreInfo').endsWith('to no longer run. More information'), page.text('moreInfo'));
        // The source blocks have moved into the skeleton.
        assert.strictEqual(page.document.getElementById('main.src'), null);
        assert.strictEqual(page.el('description').parentNode, page.el('main'));
    },

    german() {
        const page = openPage('orvikscrub', {locale: 'de'});
        assert.strictEqual(page.loads[0], base + 'orvikscrub_de.wxl');
        assert.deepStrictEqual(page.calls[1], ['setWindowProp', 'title', 'Orvik-Setup - Veraltete Versionen deinstallieren']);
        assert.strictEqual(page.text('laterBtn'), 'Später erinnern');
        page.anchor('manageListLink').click();
        assert.deepStrictEqual(page.notifications(), [['a', 'manageListLink']]);
        // Locales with a region: pt_BR's file beside the page.
        assert.strictEqual(openPage('orvikscrub_versions', {locale: 'pt_BR'}).loads[0],
                           base + 'orvikscrub_versions_pt_BR.wxl');
    },

    versions() {
        const page = openPage('orvikscrub_versions');
        assert.strictEqual(page.document.getElementById('header'), null, 'no header bar');
        for (const [i, name] of ['Orvik(TM) 6 Update 20', "It's <b>7</b>", 'Orvik 8 Update 25 (64-bit)'].entries())
            page.run(`addListItem('${i}','${name.replace(/'/g, "\\'")}');`);
        page.run("updateListItems('111');");
        assert.strictEqual(page.el('checkbox1').textContent.trim(), "It's <b>7</b>", 'names are plain text');
        for (const i of [0, 1, 2]) {
            assert.strictEqual(page.el(String(i)).checked, true);
            assert.strictEqual(page.el('checkbox' + i).className, 'content' + (i === 1 ? ' odd' : '') + ' bold');
        }
        page.el('1').click();
        assert.deepStrictEqual(page.notifications(), [['checkbox_clicked', '101']]);
        assert.strictEqual(page.el('checkbox1').className, 'content odd');
        assert.strictEqual(page.el('checkbox2').className, 'content bold');
        // A click on a box or on its label: one event with the ticks after the change.
        const label = (i) => page.el('checkbox' + i).getElementsByTagName('label')[0];
        for (const [click, ticks] of [[() => label(1), '111'], [() => label(0), '011'], [() => page.el('0'), '111']]) {
            const before = page.notifications().length;
            click().click();
            assert.deepStrictEqual(page.notifications().slice(before), [['checkbox_clicked', ticks]]);
        }
        page.run("updateListItems('101');");
        page.el('1').click();
        page.calls.length = 0;
        // A click beside the boxes reports the ticks as they are.
        page.el('ovmVersionList').click();
        page.el('backBtnCtrl').click();
        page.el('nextBtnCtrl').click();
        page.anchor('moreInfo').click();
        assert.deepStrictEqual(page.notifications(), [
            ['checkbox_clicked', '101'], ['cancel'], ['next'],
            ['a', 'https://www.orviksoft.com/en/download/faq/remove_olderversions.xml'],
        ]);
    },

    progress() {
        const page = openPage('orvikscrub_progress');
        assert.deepStrictEqual(page.calls[0], ['setWindowProp', 'closeButton', '0'], 'close command greyed first');
        page.run('showProgressView(1)');
        page.run("setStatus('Orvik 8 Update 25','2','3')");
        assert.strictEqual(page.text('uninstallStatus'), 'Uninstalling Orvik 8 Update 25 (2 of 3 Orvik Versions)');
        assert.strictEqual(page.text('statusLbl'), 'Status');
        const shown = (id) => page.el(id).isShown();
        assert.deepStrictEqual(['progressImg', 'uninstallStatus', 'nextBtnCtrl', 'viewListLink', 'completeStatus'].map(shown),
                               [true, true, false, false, false]);
        // Names are shown as they are: no markup, no replacement patterns.
        page.run("setStatus('Orvik $& <i>x</i> %NUM%','1','1')");
        assert.strictEqual(page.text('uninstallStatus'), 'Uninstalling Orvik $& <i>x</i> %NUM% (1 of 1 Orvik Versions)');
        page.run('showProgressView(0)');
        assert.deepStrictEqual(['progressImg', 'uninstallStatus', 'nextBtnCtrl', 'viewListLink', 'completeStatus'].map(shown),
                               [false, false, true, true, true]);
        assert.strictEqual(page.text('completeStatus'), 'Uninstallation Complete');
        assert.strictEqual((page.document.activeElement || {}).id, 'nextBtnCtrl', 'Enter reaches the shown button');
        page.anchor('viewListLink').click();
        page.el('nextBtnCtrl').click();
        assert.deepStrictEqual(page.notifications(), [['a', 'viewListLink'], ['next']]);
    },

    complete() {
        const page = openPage('orvikscrub_complete');
        page.run("addListItem('uninstalledList', 'Orvik 7 Update 45');");
        page.run("addListItem('remainingList', 'Orvik(TM) 6 Update 20');");
        page.run("addListItem('uninstalledList', 'Orvik 7 Update 45 (64-bit)');");
        const items = (id) => page.el(id).childNodes.filter((c) => c.className === 'segment-item').map((c) => c.textContent);
        assert.deepStrictEqual(items('uninstalledList'), ['Orvik 7 Update 45', 'Orvik 7 Update 45 (64-bit)']);
        assert.deepStrictEqual(items('remainingList'), ['Orvik(TM) 6 Update 20']);
        assert.strictEqual(page.text('remainingVersionsText'), 'Out-of-Date Versions Remaining on Your System');
        page.el('closeBtnCtrl').click();
        assert.deepStrictEqual(page.notifications(), [['next']]);
        assert.deepStrictEqual(page.calls[1], ['setWindowProp', 'title', 'Orvik Setup - Complete']);
    },

    drs() {
        const page = openPage('orvikscrub_drs');
        page.run("addListItem('Orvik(TM) 6 Update 20');");
        page.run("addListItem('Orvik 7 Update 45 (64-bit)');");
        assert.deepStrictEqual(page.el('versionList').childNodes.map((c) => [c.className, c.textContent]),
                               [['segment-item', 'Orvik(TM) 6 Update 20'], ['segment-item', 'Orvik 7 Update 45 (64-bit)']]);
        assert.strictEqual(page.text('headerText'), 'Multiple Orvik Versions Detected');
        page.el('nextBtnCtrl').click();
        assert.deepStrictEqual(page.notifications(), [['next']]);
    },

    // A string file that cannot be had: the page still shows, without texts or wired links.
    missingStrings() {
        const page = openPage('orvikscrub', {stringFiles: false});
        assert.strictEqual(page.el('root').style.display, 'block');
        assert.strictEqual(page.text('headerText'), '');
        page.el('uninstallBtnCtrl').click();
        assert.deepStrictEqual(page.notifications(), [['next']]);
        const unknown = openPage('orvikscrub', {locale: 'xx'});
        assert.strictEqual(unknown.el('root').style.display, 'block');
        assert.strictEqual(unknown.text('laterBtn'), '');
    },

    // Outside the hosting program: English, and notify shows what it would have sent.
    noHost() {
        const page = openPage('orvikscrub', {locale: null});
        assert.strictEqual(page.loads[0], base + 'orvikscrub_en.wxl');
        page.el('laterBtnCtrl').click();
        page.anchor('manageListLink').click();
        assert.deepStrictEqual(page.alerts, ['notify\narg[0]=cancel', 'notify\narg[0]=a\narg[1]=manageListLink']);
        // A browser's own window.external without the host's methods: the same stand-ins.
        const bare = openPage('orvikscrub', {bareExternal: true});
        assert.strictEqual(bare.loads[0], base + 'orvikscrub_en.wxl');
        bare.el('uninstallBtnCtrl').click();
        assert.deepStrictEqual(bare.alerts, ['notify\narg[0]=next']);
        // A host method that fails is not replaced by the stand-in: the failure reaches the caller.
        const failing = openPage('orvikscrub', {failingNotify: true});
        assert.throws(() => failing.el('laterBtnCtrl').click(), /Type mismatch/);
        assert.deepStrictEqual(failing.alerts, []);
    },

    // Bracketed pieces of a text become links only when the page's urls table gives their target.
    links() {
        const page = openPage('orvikscrub_drs');
        page.run("var urls = {plain: 'T&1', keyed: {k: 'K'}};");
        const resolve = (id, text) => page.run(`l10n.resolveLinks(${JSON.stringify(id)}, ${JSON.stringify(text)})`);
        assert.strictEqual(resolve('plain', 'see [the list] now'), 'see <a href="#" linktarget="T&amp;1">the list</a> now');
        assert.strictEqual(resolve('keyed', '[#k|one] [#z|two] [three]'), '<a href="#" linktarget="K">one</a> [#z|two] [three]');
        assert.strictEqual(resolve('plain', '[#k|one]'), '[#k|one]');
        assert.strictEqual(resolve('other', '[x]'), '[x]');
    },

    // The module loader: what modules publish, and what it refuses.
    runtime() {
        const page = openPage('orvikscrub_drs');
        assert.strictEqual(page.run("require('Filename').baseName('res://x.exe/orvikscrub.html#', true)"), 'orvikscrub');
        assert.strictEqual(page.run("require('deepCompare')({a: [1, 2]}, {a: [1, 2]})"), true);
        assert.throws(() => page.run("require('nothing')"), /module 'nothing' is not loaded/);
        assert.throws(() => page.run("weft.loadModule(function (r, p) { p(1); p(2); }, weft, 'x.js', 'twice', 8)"),
                      /module 'twice' \(x.js\) publishes twice/);
        page.run("weft.loadModule(function () {}, weft, 'y.js', 'silent', 9)");
        assert.ok(page.logs.some((l) => /^WARNING: module 'silent' \(y.js/.test(l)), page.logs.join('\n'));
    },
};

const wanted = process.argv.length > 3 ? process.argv.slice(3) : Object.keys(groups);
let failed = 0;
for (const name of wanted) {
    try {
        if (!groups[name])
            throw new Error('no such group');
        groups[name]();
        console.log('ok ' + name);
    } catch (e) {
        failed += 1;
        console.log('FAIL ' + name + ': ' + (e.stack || e));
    }
}
process.exit(failed ? 1 : 0);
