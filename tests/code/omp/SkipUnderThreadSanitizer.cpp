// The library's parallel regions run in libgomp, which is not built with ThreadSanitizer: the
// barriers that end its regions and loops are invisible to it, so every access they order reads as
// a race. Under it, the whole suite skips.
#include "../../support/Sanitizers.h"

namespace {

class SkipUnderThreadSanitizer : public testing::Environment {
public:
    void SetUp() override {
        WPX_SKIP_UNDER_THREAD_SANITIZER("the parallel regions run in libgomp, whose barriers it cannot see");
    }
};

[[maybe_unused]] testing::Environment *const skipUnderThreadSanitizer =
    testing::AddGlobalTestEnvironment(new SkipUnderThreadSanitizer);

} // namespace
