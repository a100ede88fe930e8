// Writing a configuration back as settings text, and exporting it to a file.
#pragma once

#include "settings/Config.h"
#include "settings/FileName.h"

#include <sstream>
#include <string>

namespace settings_impl {

class IConfigEntrySerializer {
public:
    virtual ~IConfigEntrySerializer() = default;
    virtual void writeKey(const std::string &key) = 0;
    virtual void writeEntry(const std::string &key, const std::string &value) = 0;
};

// "key=value" and "key" lines, each ended by a line feed, collected into one text.
class PlainTextEntrySerializer : public IConfigEntrySerializer {
public:
    PlainTextEntrySerializer();
    void writeKey(const std::string &key) override;
    void writeEntry(const std::string &key, const std::string &value) override;
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
};

// Hands every key of a configuration, in ascending byte order, to a serializer; each value goes
// with the text it was read with.
class ConfigSerializer {
public:
    ConfigSerializer(IConfigEntrySerializer &serializer, bool stopOnError)
        : serializer_(serializer), stopOnError_(stopOnError) {}
    // A key whose writing fails is left out, or ends the run with its exception when stopOnError.
    void serialize(const IConfig &config);

private:
    IConfigEntrySerializer &serializer_;
    bool stopOnError_;
};

// The access list of a new settings file, as a security descriptor string: full access for the
// Administrators, read access for the users of the account domain of the process's user and for
// Everyone. 200 when the token or the SIDs cannot be had.
std::u16string newFileAccessList();

// Writes the configuration to a file given by its canonical name: makes the missing folders (311
// when one cannot be made), then writes the text ("" becomes " ") to a file beside the target
// and puts it in place only when complete, so a failure leaves any earlier file as it was. An
// existing file gets CR LF line ends and keeps its access rights (304 when it cannot be written);
// a new file gets LF line ends and the access list above (304 when the name is taken by a file
// that cannot be read). 306 when the text cannot be written whole; 200 for a failed system call.
// A name that is not canonical is a program error (std::logic_error).
void exportConfig(const IConfig &config, const FileName &fileName);

} // namespace settings_impl
