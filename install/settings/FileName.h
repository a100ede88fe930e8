// Checked file names of the settings library: UTF-8, shorter than 260 bytes, no reserved device
// name and no forbidden character in any part. Parts are separated by "\" or "/", mixed freely.
#pragma once

#include <string>
#include <vector>

namespace settings_impl {

class FileName {
public:
    // Checks the name: 312 not UTF-8, 310 260 bytes or longer, 311 empty or a faulty part; 200
    // when the wide form cannot be made.
    explicit FileName(const std::string &text);

    // The absolute form with "/" between the parts, "." parts and empty parts dropped, ".."
    // resolved, a name without drive taken below the current folder: 311 for a ".." above the
    // drive, 200 when the current folder cannot be had or has no drive.
    FileName canonical() const;

    const std::string &text() const { return text_; }
    const std::u16string &wideText() const { return wideText_; }
    bool isCanonical() const { return canonical_; }
    // The first part is a drive, such as C: or c:.
    bool isAbsolute() const;
    // The pieces between the separators, empty ones included.
    std::vector<std::string> parts() const;

private:
    std::string text_;
    std::u16string wideText_;
    bool canonical_ = false;
};

bool isDrive(const std::string &part);

// The system-wide runtime settings file, below the common application data folder, with
// backslashes as built; 200 when the folder or its UTF-8 form cannot be had.
std::string systemSettingsFilePath();

} // namespace settings_impl
