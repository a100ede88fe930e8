// The drawing objects a page keeps for one run: fonts are made once per size and weight, however
// often the page paints, and all of them go with the page.
#include "WrapperTest.h"
#include "wrapper/PageStyle.h"

namespace {

class PageStyleTest : public WrapperTest {};

TEST_F(PageStyleTest, FontsAreMadeOncePerSizeAndWeightAndReleasedWithThePage) {
    pages::PageStyle style;
    const HFONT title = style.font(11, true);
    ASSERT_NE(nullptr, title);
    EXPECT_EQ(title, style.font(11, true)); // a repaint asks again
    const HFONT text = style.font(10);
    const HFONT link = style.font(11, true, true);
    EXPECT_NE(title, text);
    EXPECT_NE(title, link);

    style.release();
    LOGFONTA record{};
    for (HFONT font : {title, text, link})
        EXPECT_FALSE(wpx::fontRecord(font, record));
}

} // namespace
