// The page's side of the external object: host.log, host.notify, host.getLocale and
// host.setWindowProp call window.external when the hosting program offers the method, and fall back
// to harmless stand-ins in a plain browser.
var host = (function () {
    var external = null;
    try {
        external = window.external;
    } catch (e) {
        external = null;
    }

    // Host objects take no apply(): spell the call out by argument count.
    function callExternal(name, a) {
        switch (a.length) {
        case 0: return external[name]();
        case 1: return external[name](a[0]);
        case 2: return external[name](a[0], a[1]);
        case 3: return external[name](a[0], a[1], a[2]);
        case 4: return external[name](a[0], a[1], a[2], a[3]);
        case 5: return external[name](a[0], a[1], a[2], a[3], a[4]);
        case 6: return external[name](a[0], a[1], a[2], a[3], a[4], a[5]);
        default: return external[name](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        }
    }

    // Host methods are late bound and cannot be asked about beforehand: a host that does not offer
    // the method refuses the call itself ("object doesn't support this property or method", or a
    // plain browser's TypeError), and the stand-in answers instead. Any other failure of a method
    // the host does offer is the caller's to see.
    function notOffered(e) {
        return e instanceof TypeError || (typeof e.number === "number" && (e.number & 0xFFFF) === 438);
    }

    function method(name, fallback) {
        return function () {
            if (external !== null && external !== undefined) {
                try {
                    return callExternal(name, arguments);
                } catch (e) {
                    if (!notOffered(e))
                        throw e;
                }
            }
            return fallback.apply(null, arguments);
        };
    }

    return {
        log: method("log", function () {}),
        notify: method("notify", function () {
            var lines = ["notify"];
            for (var i = 0; i < arguments.length; i++)
                lines.push("arg[" + i + "]=" + arguments[i]);
            alert(lines.join("\n"));
        }),
        getLocale: method("getLocale", function () {
            return "en";
        }),
        setWindowProp: method("setWindowProp", function () {})
    };
})();

require("log").setSink(function (text) {
    host.log(text);
});
