/*
 * Drives InfoDisplay through its two setters and compares the rows it builds with expected text.
 * rowsOf turns a form layout into pairs of strings, so that a whole panel can be compared at once,
 * and makeFrame supplies images whose bytes follow from their index, so that expected colours can
 * be worked out by hand. Several tests run a table of cases on one panel, which also shows that
 * the rows of the previous case are gone.
 */
#include "qt/panels/InfoDisplay.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "sdk/UInt8Buffer.h"
#include "graphics/RenderChannels.h"
#include "core/StringUtils.h"

#include <QFontMetricsF>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Rows = std::vector<std::pair<std::string, std::string>>;

// The rows of a form layout: label text and value text; a full-width row reads
// ("swatch", colour as #aarrggbb).
Rows rowsOf(QFormLayout* layout)
{
	// The checks here are EXPECT, since gtest's ASSERT macros need a function returning void. A
	// row without two labels is left out, so the caller's comparison sees it as well.
	Rows rows;
	for(int r = 0; r < layout->rowCount(); ++r)
	{
		if(QLayoutItem* span = layout->itemAt(r, QFormLayout::SpanningRole))
		{
			QLabel* swatch = qobject_cast<QLabel*>(span->widget());
			EXPECT_NE(nullptr, swatch);
			const QPixmap pixmap = swatch ? swatch->pixmap(Qt::ReturnByValue) : QPixmap();
			EXPECT_EQ(QSize(32, 32), pixmap.size());
			// The corner pixel (31, 31) is the last of the 32 x 32 swatch.
			rows.push_back({ "swatch", pixmap.toImage().pixelColor(31, 31).name(QColor::HexArgb).toStdString() });
			continue;
		}
		QLabel* label = qobject_cast<QLabel*>(layout->itemAt(r, QFormLayout::LabelRole)->widget());
		QLabel* value = qobject_cast<QLabel*>(layout->itemAt(r, QFormLayout::FieldRole)->widget());
		EXPECT_TRUE(label && value);
		if(label && value)
			rows.push_back({ label->text().toStdString(), value->text().toStdString() });
	}
	return rows;
}

Reference<Veltra::UInt8Buffer> makeFrame(size_t w, size_t h, size_t bytes_pp)
{
	Reference<Veltra::UInt8Buffer> frame = new Veltra::UInt8Buffer();
	frame->image.resize(w, h, bytes_pp);
	// The factor 7 is odd, so any 256 bytes in a row are all different and a read from the wrong
	// offset shows up as a wrong number.
	for(size_t i = 0; i < w * h * bytes_pp; ++i)
		frame->image.getData()[i] = (uint8_t)(i * 7 + 3);
	return frame;
}

// The values mix tiny, large, negative, zero and non-terminating ones, to show that no row rounds
// or swaps them.
const Vec3d SRGB(0.1, 2.5e-7, 123456.78);
const Vec3d XYZ(1.0 / 3.0, 0.0, -4.25);
const float ALPHA = 0.75f;
const std::vector<float> SPECTRUM = { 0.f, 0.125f, 1e-9f, 3.3f, 7.f, 1e20f, -2.f, 0.2f };

// Uses the panel's own conversion, so the row comparisons test which value lands where. The digits
// themselves are tested separately with std::stof.
std::string f(double v)
{
	return StringUtils::floatToString((float)v);
}

} // namespace

TEST(InfoDisplay, BuildsItsFormAndStartsWithLabelWidth100)
{
	// The form's properties are read before any setter runs, because each setter replaces a
	// layout.
	InfoDisplay d;
	EXPECT_EQ(QString("InfoDisplay"), d.objectName());
	EXPECT_EQ(100, d.label_width);
	EXPECT_EQ(QSizePolicy::Maximum, d.imageInfoWidget->sizePolicy().verticalPolicy());
	EXPECT_EQ(QSizePolicy::Maximum, d.rayInfoWidget->sizePolicy().verticalPolicy());
	EXPECT_EQ(QFormLayout::AllNonFixedFieldsGrow, d.imageInfoLayout->fieldGrowthPolicy());
	EXPECT_EQ(0, d.verticalLayout->spacing());

	// Before any pick the ray rows take the width 100.
	d.setRayInfo("Hit object: Box");
	ASSERT_EQ(1, d.rayInfoLayout->rowCount());
	EXPECT_EQ(100, qobject_cast<QLabel*>(d.rayInfoLayout->itemAt(0, QFormLayout::LabelRole)->widget())->minimumWidth());
}

// Covers how the channel kind and the presence of a frame together choose the rows. Position (2.9,
// 1.2) truncates to pixel (2, 1), and byte 24 then gives 24 * 7 + 3 = 171 for red.
TEST(InfoDisplay, RowsForEachChannelKindCarryTheValuesExactly)
{
	const std::string srgb = "r=" + f(SRGB.x) + ", g=" + f(SRGB.y) + ", b=" + f(SRGB.z) + ", a=" + f(ALPHA);
	const std::string xyz = "r=" + f(XYZ.x) + ", g=" + f(XYZ.y) + ", b=" + f(XYZ.z);
	Rows spectral_rows;
	for(size_t i = 0; i < SPECTRUM.size(); ++i)
		spectral_rows.push_back({ "Spectral value " + std::to_string(i), f(SPECTRUM[i]) });

	// The pixel (2, 1) of a 4 x 3 frame of 4 bytes: bytes 24..27.
	const std::string ldr = "r=171, g=178, b=185, a=192";
	// An exact match works at this alpha: premultiplied, 171 * 192 / 255 is stored as 129, and 129
	// * 255 / 192 rounds back to 171.
	const std::string swatch = QColor(171, 178, 185, 192).name(QColor::HexArgb).toStdString();

	const RenderChannel layer(RenderChannelType_Layer, "main", 0, 3);
	const RenderChannel lighting(RenderChannelType_Lighting, "diffuse", 0, 3);
	const RenderChannel spectral(RenderChannelType_Spectral, "spectral", 0, (int)SPECTRUM.size());
	const RenderChannel one(RenderChannelType_MaterialMask, "mask", 0, 1);
	const RenderChannel three(RenderChannelType_Auxiliary, "normal", 0, 3);

	Rows colour = { { "Pixel position:", "x=2, y=1" }, { "HDR XYZ pixel colour:", xyz }, { "HDR sRGB pixel colour:", srgb },
		{ "LDR sRGB pixel colour:", ldr }, { "swatch", swatch } };
	Rows spectral_frame = { { "Pixel position:", "x=2, y=1" } };
	spectral_frame.insert(spectral_frame.end(), spectral_rows.begin(), spectral_rows.end());
	spectral_frame.push_back({ "swatch", swatch });
	// Without a frame there is no displayed colour, hence no swatch row.
	Rows spectral_no_frame = { { "Pixel position:", "x=2, y=1" } };
	spectral_no_frame.insert(spectral_no_frame.end(), spectral_rows.begin(), spectral_rows.end());

	struct Case
	{
		const char* name;
		const RenderChannel* channel;
		bool with_frame;
		Rows expected;
	};
	// Without a frame only the spectral kind keeps rows of its own; the one-component channel
	// falls back to the two HDR colour rows.
	const std::vector<Case> cases = {
		{ "main image", nullptr, true, colour },
		{ "layer", &layer, true, colour },
		{ "lighting", &lighting, true, colour },
		{ "spectral", &spectral, true, spectral_frame },
		{ "one component", &one, true, { { "Pixel position:", "x=2, y=1" }, { "Pixel value:", f(XYZ.x) }, { "swatch", swatch } } },
		{ "three components", &three, true,
			{ { "Pixel position:", "x=2, y=1" }, { "Pixel value:", "x=" + f(XYZ.x) + ", y=" + f(XYZ.y) + ", z=" + f(XYZ.z) }, { "swatch", swatch } } },
		{ "main image, no frame", nullptr, false, { { "Pixel position:", "x=2, y=1" }, { "HDR XYZ pixel colour:", xyz }, { "HDR sRGB pixel colour:", srgb } } },
		{ "generic, no frame", &one, false, { { "Pixel position:", "x=2, y=1" }, { "HDR XYZ pixel colour:", xyz }, { "HDR sRGB pixel colour:", srgb } } },
		{ "spectral, no frame", &spectral, false, spectral_no_frame },
	};
	InfoDisplay d;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Reference<Veltra::UInt8Buffer> frame = c.with_frame ? makeFrame(4, 3, 4) : Reference<Veltra::UInt8Buffer>();
		d.setPixelInfo(2.9, 1.2, frame, SRGB, ALPHA, XYZ, c.channel == &spectral ? SPECTRUM : std::vector<float>(), c.channel);
		EXPECT_EQ(c.expected, rowsOf(d.imageInfoLayout));
		// The stored pointer must be the layout actually installed, since setRayInfo relies on it.
		EXPECT_EQ(d.imageInfoLayout, d.imageInfoWidget->layout());
	}
	// The texts read back as the very floats given.
	EXPECT_EQ(1e20f, std::stof(f(1e20f)));
	// XYZ.x is a double, so the text is expected to give back its value narrowed to float.
	EXPECT_EQ((float)(1.0 / 3.0), std::stof(f(XYZ.x)));
}

// Picks the last pixel of the frame, where reading more bytes than the pixel has would run past
// the end of the image. The position (4.5, 3.99) truncates to (4, 3), which is pixel 3 * 5 + 4 =
// 19.
TEST(InfoDisplay, ReadsOnlyThePixelsOwnBytes)
{
	struct Case
	{
		size_t bytes_pp;
		std::string ldr;
	};
	// The last pixel of a 5 x 4 frame is pixel 19; byte i holds i * 7 + 3 (mod 256).
	const std::vector<Case> cases = {
		{ 1, "r=136, g=136, b=136, a=255" },  // byte 19: grey, opaque
		{ 3, "r=146, g=153, b=160, a=255" },  // bytes 57..59
		{ 4, "r=23, g=30, b=37, a=44" },      // bytes 76..79
	};
	InfoDisplay d;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.bytes_pp);
		const Reference<Veltra::UInt8Buffer> frame = makeFrame(5, 4, c.bytes_pp);
		d.setPixelInfo(4.5, 3.99, frame, SRGB, ALPHA, XYZ, {}, nullptr);
		const Rows rows = rowsOf(d.imageInfoLayout);
		// Stops here on a wrong count, because rows 3 and 4 are indexed below.
		ASSERT_EQ(5u, rows.size());
		EXPECT_EQ("x=4, y=3", rows[0].second);
		EXPECT_EQ(Rows::value_type("LDR sRGB pixel colour:", c.ldr), rows[3]);
		int r = 0, g = 0, b = 0, a = 0;
		// The components are parsed back from the expected text, so each case states its colour
		// only once.
		ASSERT_EQ(4, std::sscanf(c.ldr.c_str(), "r=%d, g=%d, b=%d, a=%d", &r, &g, &b, &a));
		// The swatch is stored premultiplied: a translucent colour reads back to within rounding.
		const QColor swatch(QString::fromStdString(rows[4].second));
		// At alpha 44 one stored step is 255 / 44, about 5.8 colour levels, so rounding can move a
		// component by up to 2.9; alpha itself is stored exactly.
		EXPECT_EQ(a, swatch.alpha());
		EXPECT_NEAR(r, swatch.red(), 3);
		EXPECT_NEAR(g, swatch.green(), 3);
		EXPECT_NEAR(b, swatch.blue(), 3);
	}
}

// Checks the frame's edges from both sides and values too large for an integer. Inside gives five
// rows; outside gives the position and two rows with empty values.
TEST(InfoDisplay, PositionsOutsideTheFrameGiveTheTwoEmptyRows)
{
	const Reference<Veltra::UInt8Buffer> frame = makeFrame(20, 10, 3);
	struct Case
	{
		double x, y;
		std::string position;
		bool inside;
	};
	// Truncation goes towards zero, so -0.5 still hits column 0 and -2.5 is shown as -2, not -3.
	// 1e30 and NaN are shown as the largest and smallest 32-bit numbers, and both lie outside.
	const std::vector<Case> cases = {
		{ 12.7, 3.2, "x=12, y=3", true },
		{ -0.5, 0.0, "x=0, y=0", true },
		{ 19.99, 9.99, "x=19, y=9", true },
		{ -1.0, 0.0, "x=-1, y=0", false },
		{ 20.0, 5.0, "x=20, y=5", false },
		{ 3.0, 10.0, "x=3, y=10", false },
		{ 3.0, -2.5, "x=3, y=-2", false },
		{ 1e30, 0.0, "x=2147483647, y=0", false },
		{ std::nan(""), 0.0, "x=-2147483648, y=0", false },
	};
	InfoDisplay d;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.position);
		d.setPixelInfo(c.x, c.y, frame, SRGB, ALPHA, XYZ, {}, nullptr);
		const Rows rows = rowsOf(d.imageInfoLayout);
		ASSERT_FALSE(rows.empty());
		EXPECT_EQ(Rows::value_type("Pixel position:", c.position), rows[0]);
		if(c.inside)
			EXPECT_EQ(5u, rows.size());
		else
			EXPECT_EQ((Rows{ { "Pixel position:", c.position }, { "LDR pixel colour:", "" }, { "HDR pixel colour:", "" } }), rows);
	}
	// An empty frame has no pixel at all.
	d.setPixelInfo(0, 0, new Veltra::UInt8Buffer(), SRGB, ALPHA, XYZ, {}, nullptr);
	// The three rows are the position and the two empty ones.
	EXPECT_EQ(3u, rowsOf(d.imageInfoLayout).size());
}

// Feeds lines with no colon, nothing at all, several colons, markup and non-ASCII text. The line
// without a colon and the blank one must vanish, while "Empty:" keeps its row because a colon is
// there.
TEST(InfoDisplay, RayLinesSplitAtTheFirstColon)
{
	InfoDisplay d;
	// "Name:" is followed directly by its value, so that row has no leading space; the others keep
	// theirs.
	d.setRayInfo("Hit object: Box (12)\nno colon here\n\nHit position: (1, 2, 3)\nTime: 12:30:05\nName:<b>bold</b> & more\nEmpty:\n\xc3\xa9t\xc3\xa9: caf\xc3\xa9");
	const Rows expected = {
		{ "Hit object:", " Box (12)" },
		{ "Hit position:", " (1, 2, 3)" },
		{ "Time:", " 12:30:05" },
		{ "Name:", "<b>bold</b> & more" },
		{ "Empty:", "" },
		{ "\xc3\xa9t\xc3\xa9:", " caf\xc3\xa9" },
	};
	EXPECT_EQ(expected, rowsOf(d.rayInfoLayout));
	for(int r = 0; r < d.rayInfoLayout->rowCount(); ++r)
		EXPECT_EQ(Qt::PlainText, qobject_cast<QLabel*>(d.rayInfoLayout->itemAt(r, QFormLayout::FieldRole)->widget())->textFormat());

	// A new reply replaces the rows; the image half stays.
	d.setPixelInfo(0, 0, Reference<Veltra::UInt8Buffer>(), SRGB, ALPHA, XYZ, {}, nullptr);
	// Remembered so that the ray update can be shown to leave this very layout in place, with its
	// three rows: position, HDR XYZ and HDR sRGB.
	QFormLayout* image_layout = d.imageInfoLayout;
	d.setRayInfo("Distance: 4.5");
	EXPECT_EQ((Rows{ { "Distance:", " 4.5" } }), rowsOf(d.rayInfoLayout));
	EXPECT_EQ(image_layout, d.imageInfoWidget->layout());
	EXPECT_EQ(3, image_layout->rowCount());
}

// Measures the two reference texts in the labels' own font and expects the wider, rounded up to
// whole pixels, on the labels of both halves.
TEST(InfoDisplay, LabelsTakeTheWiderReferenceTextAsMinimumWidth)
{
	InfoDisplay d;
	d.setPixelInfo(0, 0, makeFrame(2, 2, 4), SRGB, ALPHA, XYZ, {}, nullptr);
	const QFont font = qobject_cast<QLabel*>(d.imageInfoLayout->itemAt(0, QFormLayout::LabelRole)->widget())->font();
	const QFontMetricsF metrics(font);
	const int expected = (int)std::ceil(std::max(metrics.horizontalAdvance("HDR sRGB pixel colour:"), metrics.horizontalAdvance("Geometric Normal:")));
	EXPECT_EQ(expected, d.label_width);
	// Only four of the five rows have a label; the last is the swatch across the full width.
	for(int r = 0; r < 4; ++r)
		EXPECT_EQ(expected, d.imageInfoLayout->itemAt(r, QFormLayout::LabelRole)->widget()->minimumWidth()) << r;

	// The short label "A:" must be widened as much as the long one.
	d.setRayInfo("A: 1\nGeometric Normal: (0, 0, 1)");
	for(int r = 0; r < 2; ++r)
		EXPECT_EQ(expected, d.rayInfoLayout->itemAt(r, QFormLayout::LabelRole)->widget()->minimumWidth()) << r;
	// setRayInfo sets the image labels again too, and must not change their width.
	for(int r = 0; r < 4; ++r)
		EXPECT_EQ(expected, d.imageInfoLayout->itemAt(r, QFormLayout::LabelRole)->widget()->minimumWidth()) << r;

	// The value cells can be selected and copied.
	QLabel* value = qobject_cast<QLabel*>(d.imageInfoLayout->itemAt(0, QFormLayout::FieldRole)->widget());
	EXPECT_EQ(Qt::TextSelectableByMouse, value->textInteractionFlags());
}
