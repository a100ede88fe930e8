// Every script of the removal pages (the shared .js files and each page's inline scripts) must parse
// as ECMAScript 5, the script version of the hosted control: newer syntax that a current engine
// would run is a fault. Arguments: the pages' folder. Exit status 1 with one line per fault.
"use strict";
const fs = require("fs");
const path = require("path");

function loadAcorn() {
    try {
        return require("acorn");
    } catch (e) {
        return require("/usr/share/nodejs/acorn"); // Debian's node-acorn
    }
}

const acorn = loadAcorn();
const folder = process.argv[2];
const faults = [];

function check(name, source) {
    try {
        acorn.parse(source, {ecmaVersion: 5, sourceType: "script"});
    } catch (e) {
        faults.push(name + ": " + e.message);
    }
}

for (const file of fs.readdirSync(folder).sort()) {
    const text = fs.readFileSync(path.join(folder, file), "utf8");
    if (file.endsWith(".js"))
        check(file, text);
    else if (file.endsWith(".html")) {
        const inline = /<script\b[^>]*>([\s\S]*?)<\/script>/gi;
        let match, n = 0;
        while ((match = inline.exec(text)) !== null)
            if (match[1].trim() !== "")
                check(file + " script " + ++n, match[1]);
    }
}
// The parser itself must refuse what ES5 lacks.
try {
    acorn.parse("let x = 1;", {ecmaVersion: 5});
    faults.push("the parser accepts a let declaration");
} catch (e) {
    // as it must
}
for (const fault of faults) console.log(fault);
process.exit(faults.length === 0 ? 0 : 1);
