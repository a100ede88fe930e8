// Script module loader of the pages, with the modules the other scripts use. A module is a function
// run once with (require, publish, api, sourcePath, name, log); what it publishes becomes available
// to require(name). Written for the hosted browser's script engine: no newer syntax.
var weft = (function () {
    var published = {};
    var sources = {};
    var pending = [];

    function fatal(message) {
        throw new Error("weft fatal: " + message);
    }

    // Log records before the log module exists wait in pending and go out when it appears.
    function record(channel, message) {
        if (published.hasOwnProperty("log"))
            published.log[channel](message);
        else
            pending.push([channel, message]);
    }

    function loaderLog(name) {
        return {
            trace: function (m) { record("trace", name + ": " + m); },
            info: function (m) { record("info", name + ": " + m); },
            warning: function (m) { record("warning", name + ": " + m); },
            error: function (m) { record("error", name + ": " + m); }
        };
    }

    var api = {
        // Runs a module function and records what it publishes under name. order is the position
        // the generator gave the module; it is kept for the messages only.
        loadModule: function (moduleFunction, weftApi, sourcePath, name, order) {
            var count = 0;
            var value;
            function publish(v) {
                count += 1;
                if (count > 1)
                    fatal("module '" + name + "' (" + sourcePath + ") publishes twice");
                value = v;
            }
            moduleFunction(api.require, publish, weftApi, sourcePath, name, loaderLog(name));
            if (count === 0) {
                record("warning", "module '" + name + "' (" + sourcePath + ", #" + order + ") publishes nothing");
                return;
            }
            published[name] = value;
            sources[name] = sourcePath;
            if (name === "log") {
                for (var i = 0; i < pending.length; i++)
                    value[pending[i][0]](pending[i][1]);
                pending = [];
            }
        },
        require: function (name) {
            if (!published.hasOwnProperty(name))
                fatal("module '" + name + "' is not loaded");
            return published[name];
        },
        sourceOf: function (name) {
            return sources[name];
        }
    };
    return api;
})();

var require = weft.require;

weft.loadModule(function (require, publish) {
    publish({
        trim: function (text) {
            return String(text).replace(/^\s+|\s+$/g, "");
        },
        isFunction: function (value) {
            return typeof value === "function";
        }
    });
}, weft, "runtime.js", "util", 1);

weft.loadModule(function (require, publish) {
    publish({
        forEach: function (list, action) {
            for (var i = 0; i < list.length; i++)
                action(list[i], i);
        },
        map: function (list, action) {
            var out = [];
            for (var i = 0; i < list.length; i++)
                out.push(action(list[i], i));
            return out;
        },
        indexOf: function (list, value) {
            for (var i = 0; i < list.length; i++)
                if (list[i] === value)
                    return i;
            return -1;
        }
    });
}, weft, "runtime.js", "Arrays", 2);

weft.loadModule(function (require, publish) {
    var sink = null;
    function write(channel) {
        return function (message) {
            if (sink)
                sink(channel.toUpperCase() + ": " + message);
        };
    }
    publish({
        trace: write("trace"),
        info: write("info"),
        warning: write("warning"),
        error: write("error"),
        // Where records go: a function of the record's text.
        setSink: function (f) {
            sink = f;
        }
    });
}, weft, "runtime.js", "log", 3);

weft.loadModule(function (require, publish) {
    publish({
        create: function (progId) {
            return new ActiveXObject(progId);
        }
    });
}, weft, "runtime.js", "activex", 4);

weft.loadModule(function (require, publish) {
    function deepCompare(a, b) {
        if (a === b)
            return true;
        if (typeof a !== "object" || typeof b !== "object" || a === null || b === null)
            return false;
        var key;
        for (key in a)
            if (a.hasOwnProperty(key) && (!b.hasOwnProperty(key) || !deepCompare(a[key], b[key])))
                return false;
        for (key in b)
            if (b.hasOwnProperty(key) && !a.hasOwnProperty(key))
                return false;
        return true;
    }
    publish(deepCompare);
}, weft, "runtime.js", "deepCompare", 5);

weft.loadModule(function (require, publish) {
    var deepCompare = require("deepCompare");
    function fail(message) {
        throw new Error("Assertion failed: " + message);
    }
    publish({
        isTrue: function (condition, message) {
            if (!condition)
                fail(message);
        },
        equal: function (actual, expected, message) {
            if (!deepCompare(actual, expected))
                fail(message + " (" + actual + " != " + expected + ")");
        }
    });
}, weft, "runtime.js", "Assert", 6);

weft.loadModule(function (require, publish) {
    publish({
        // The last piece of a path or address, without its extension when withoutExtension is set.
        baseName: function (path, withoutExtension) {
            var name = String(path).replace(/[?#].*$/, "");
            name = name.substring(name.lastIndexOf("/") + 1);
            if (withoutExtension && name.lastIndexOf(".") > 0)
                name = name.substring(0, name.lastIndexOf("."));
            return name;
        },
        // Everything before the last "/".
        dirName: function (path) {
            var name = String(path).replace(/[?#].*$/, "");
            return name.substring(0, name.lastIndexOf("/"));
        },
        join: function (first, second) {
            return first.replace(/\/+$/, "") + "/" + second.replace(/^\/+/, "");
        }
    });
}, weft, "runtime.js", "Filename", 7);
