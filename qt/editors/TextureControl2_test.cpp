/*
 * Drives the texture control through its widgets and checks three things together: the record it
 * edits, the signals it sends and the pictures and facts it shows. Most tests write small image
 * files into an Environment, hand a record to setTexture and then set spin boxes, click buttons or
 * play a file choice with choose(). Signal counters are attached before or after setTexture
 * depending on whether loading itself has to be proved silent. Pixmap keys stand for redraws, and
 * a substitute handler for local files catches what would be opened on the desktop. The last test
 * pins the signals and slots that the class declares.
 */
#include "qt/editors/TextureControl2.h"

#include "qt/editors/TexCoordGenControl.h"
#include "qt/editors/ThumbnailCache.h"
#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/RotationControl.h"
#include "qt/controls/Vec2dControl.h"
#include "qt/controls/VeltraDoubleSpinBox.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/TextureTestImages.h"
#include "core/FileUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace TextureTest;

namespace
{

// Returns a copy of the picture on the label; a label without a pixmap gives a null image, whose
// width is 0.
QImage shown(QLabel* label)
{
	return label->pixmap(Qt::ReturnByValue).toImage();
}

// The key changes whenever a new pixmap is set, so a redraw shows up even if the pixels come out
// the same, and an equal key proves that the label was left alone.
qint64 pixmapKey(QLabel* label)
{
	return label->pixmap(Qt::ReturnByValue).cacheKey();
}

// Sets the path and leaves the other values at their defaults, exponentSet among them. A test that
// doesn't want the image's gamma taken over has to set that flag itself.
UITextureRef textureOf(const std::string& path)
{
	UITextureRef t = new UITexture();
	t->path = path;
	return t;
}

// What the file selector does after the user chose a file.
void choose(TextureControl2& c, const std::string& path)
{
	// The selector shows the new name before the signal goes out, so a slot that reads the widget
	// and one that reads the argument see the same path.
	c.textureFileSelector->setFilename(QString::fromStdString(path));
	// The signal's argument is a non-const QString&, so it needs a named variable; a temporary
	// would not bind.
	QString name = QString::fromStdString(path);
	emit c.textureFileSelector->filenameChanged(name);
}

// Joins width, height, channels, bits and memory with bars. Five empty labels therefore read
// "||||", which is how the tests recognise cleared facts.
std::string factsText(TextureControl2& c)
{
	return (c.widthLabel->text() + "|" + c.heightLabel->text() + "|" + c.numChannelsLabel->text() + "|" + c.bitsPerChannelLabel->text() + "|" +
		c.ramUsageLabel->text()).toStdString();
}

// An 8-bit map that reports a size far larger than the texels it holds, as an image of several
// GiB would.
class HugeReportingMap : public ImageMapUInt8
{
public:
	// The real buffer is 4 x 2 x 3 = 24 bytes and exactly those are filled. Code that reads texels
	// by the reported size would run past it; only the size queries are overridden.
	HugeReportingMap() : ImageMapUInt8(4, 2, 3) { std::fill(getData(), getData() + 24, (uint8_t)128); }
	uint64_t mapWidth() const override { return 65536; }
	uint64_t mapHeight() const override { return 32768; }
	// The ull suffixes keep the product in 64 bits: 65536 x 32768 is already 2^31, and times 3 it
	// is 6442450944, past what 32 bits hold.
	uint64_t byteSize() const override { return 65536ull * 32768ull * 3ull; }
};

// Records the local files handed to the desktop.
class DesktopRecorder : public QObject
{
	Q_OBJECT
public:
	// Qt calls the handler by its name, so open has to stay a slot of a class with Q_OBJECT, and
	// the .moc file included further down supplies its meta-object. Qt keeps a plain pointer to
	// the receiver, hence the unregistering in the destructor.
	DesktopRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
	~DesktopRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
	// Paths in the order they were opened, as local file names and not as URLs.
	std::vector<std::string> opened;
public slots:
	void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

} // namespace


TEST(TextureControl2, ShowsTheValuesInTheChannelsUnitsAndStoresEditsScaledBack)
{
	Environment env;
	writeFlatPNG(env.file("flat.png"), 32, 16, 128, 64, 32);
	UITextureRef tex = textureOf(env.file("flat.png"));
	// With the scale of 1e-6 set below, the stored 2e-6 shows as 2: the box holds the stored value
	// divided by the scale.
	tex->a = 2e-6;
	tex->b = 3e-6;
	tex->c = -1e-6;
	// Marks the exponent as chosen, so loading the PNG doesn't replace it.
	tex->exponentSet = true;
	tex->exponent = 2.2;
	UIParamUnits micrometres;
	micrometres.toolTip = "In micrometres";
	micrometres.suffix = " um";
	micrometres.scale = 1e-6;

	TextureControl2 c;
	// Attached before setTexture, so that a report sent while the boxes are being filled would be
	// counted.
	QSignalSpy changed(&c, SIGNAL(textureChanged()));
	c.setTexture(tex, ChannelDisplacement, micrometres);
	EXPECT_EQ(changed.count(), 0);
	EXPECT_NEAR(c.spinA->value(), 2, 1e-9);
	EXPECT_NEAR(c.spinB->value(), 3, 1e-9);
	EXPECT_NEAR(c.spinC->value(), -1, 1e-9);
	for(VeltraDoubleSpinBox* spin : { c.spinA, c.spinB, c.spinC })
	{
		EXPECT_EQ(spin->suffix().toStdString(), " um");
		EXPECT_EQ(spin->toolTip().toStdString(), "In micrometres");
	}
	EXPECT_EQ(c.textureFileSelector->filename().toStdString(), env.file("flat.png"));
	const QImage original = shown(c.textureOriginal);
	ASSERT_EQ(original.width(), 300);
	// The preview applies the stored curve (b = 3e-6: black), the original does not.
	EXPECT_EQ(shown(c.texturePreview).pixelColor(150, 75), QColor(0, 0, 0));
	EXPECT_NE(original.pixelColor(150, 75), QColor(0, 0, 0));

	// Each edit: value x scale into the record, one report, a new preview, the original kept.
	const qint64 original_key = pixmapKey(c.textureOriginal);
	// Moves on with each edit below, so every redraw is compared with the picture just before it
	// and not with the first one.
	qint64 preview_key = pixmapKey(c.texturePreview);
	struct Edit
	{
		// The box to change, the number typed into it, and the record's member that has to follow.
		VeltraDoubleSpinBox* spin;
		double value;
		const double* field;
	};
	// Each number differs from what its box shows (2, 3, -1 and 2.2), because a spin box sends
	// valueChanged only on a real change. The last state matters too: a = 0, b = 500000 x 1e-6 =
	// 0.5, c = 0.1 and exponent 1 are the inputs of the pixel check after the loop.
	const Edit edits[] = { { c.spinA, 0.0, &tex->a }, { c.spinB, 500000.0, &tex->b }, { c.spinC, 100000.0, &tex->c }, { c.spinExponent, 1.0, &tex->exponent } };
	for(const Edit& e : edits)
	{
		const int before = changed.count();
		e.spin->setValue(e.value);
		EXPECT_EQ(changed.count(), before + 1);
		// The exponent has no unit and is stored as typed; a, b and c go through the scale.
		EXPECT_NEAR(*e.field, e.spin == c.spinExponent ? e.value : e.value * 1e-6, 1e-12);
		EXPECT_NE(pixmapKey(c.texturePreview), preview_key) << "redrawn";
		preview_key = pixmapKey(c.texturePreview);
		EXPECT_EQ(pixmapKey(c.textureOriginal), original_key);
	}
	// b = 0.5, c = 0.1, linear: 0.5 * v + 0.1 through the 1/2.2 power.
	const QColor px = shown(c.texturePreview).pixelColor(150, 75);
	// Worked out for red 128: 0.5 x 0.50196 + 0.1 = 0.35098, to the power 0.45454547 about 0.6213,
	// times 255 about 158.4, cut to 158. The cast truncates, so rounding in the preview would not
	// match in general.
	EXPECT_EQ(px.red(), (int)(powf(0.5f * (128 / 255.f) + 0.1f, 0.45454547f) * 255.f));

	// Smoothing reports without a redraw.
	c.smoothCheckBox->setChecked(true);
	EXPECT_TRUE(tex->smooth);
	// Four spin box edits and the check box make five.
	EXPECT_EQ(changed.count(), 5);
	EXPECT_EQ(pixmapKey(c.texturePreview), preview_key);
}

TEST(TextureControl2, GammaBoxTakesTheImagesGammaOnlyWhenTheExponentIsUnset)
{
	Environment env;
	// The two files carry different gammas, 2.2 for the PNG and 1.0 for the EXR, so the tests can
	// tell whose value was taken.
	writeFlatPNG(env.file("gamma.png"), 8, 8, 50, 60, 70);
	writeEXR(env.file("linear.exr"), 8, 8, 0.5f);
	TextureControl2 c;
	QSignalSpy changed(&c, SIGNAL(textureChanged()));

	UITextureRef unset = textureOf(env.file("linear.exr"));
	// Starts away from the EXR's 1.0 so that the takeover is visible; exponentSet stays false,
	// which is what permits it.
	unset->exponent = 2.2;
	c.setTexture(unset, ChannelColour, UIParamUnits());
	EXPECT_EQ(c.spinExponent->value(), 1.0) << "the EXR's own gamma";
	EXPECT_EQ(unset->exponent, 1.0);
	EXPECT_TRUE(unset->exponentSet);
	EXPECT_EQ(changed.count(), 0) << "not reported while loading";
	EXPECT_TRUE(c.spinExponent->isEnabled());

	UITextureRef set = textureOf(env.file("gamma.png"));
	set->exponentSet = true;
	// Neither file's gamma, so any takeover would show.
	set->exponent = 1.7;
	set->a = 0.25;
	c.setTexture(set, ChannelColour, UIParamUnits());
	EXPECT_EQ(c.spinExponent->value(), 1.7);
	EXPECT_EQ(set->exponent, 1.7);
	EXPECT_EQ(set->a, 0.25);
	// The default scale, untouched by the loading.
	EXPECT_EQ(set->b, 1.0);
	EXPECT_EQ(changed.count(), 0);

	// Outside loading, taking the gamma of a newly chosen file is an edit like any other.
	UITextureRef later = textureOf(env.file("missing.png"));
	// Differs from the 2.2 of the PNG chosen below, so the gamma box really changes then.
	later->exponent = 1.0;
	c.setTexture(later, ChannelColour, UIParamUnits());
	EXPECT_FALSE(later->exponentSet) << "no image, nothing taken";
	choose(c, env.file("gamma.png"));
	EXPECT_NEAR(later->exponent, 2.2, 1e-6);
	EXPECT_TRUE(later->exponentSet);
	// A lower bound only: the new path and the new gamma are both edits, and the test leaves open
	// whether they are reported together or apart.
	EXPECT_GE(changed.count(), 1);
}

TEST(TextureControl2, ScaleStepFollowsTheChannel)
{
	TextureControl2 c;
	// The step before any texture was set.
	EXPECT_EQ(c.spinB->singleStep(), 0.1);
	c.setTexture(UITextureRef(new UITexture()), ChannelColour, UIParamUnits());
	EXPECT_EQ(c.spinB->singleStep(), 0.1);
	c.setTexture(UITextureRef(new UITexture()), ChannelBump, UIParamUnits());
	EXPECT_EQ(c.spinB->singleStep(), 0.0001);
	// A null texture still carries a channel, and the step follows the channel alone.
	c.setTexture(UITextureRef(), ChannelDisplacement, UIParamUnits());
	EXPECT_EQ(c.spinB->singleStep(), 0.001) << "also without a texture";
	// The 0.001 expected next is left over from the displacement call just above, so the order of
	// these calls is part of the test.
	c.setTexture(UITextureRef(new UITexture()), ChannelRoughness, UIParamUnits());
	EXPECT_EQ(c.spinB->singleStep(), 0.001) << "other channels leave it";
	EXPECT_EQ(c.spinA->singleStep(), 0.1);
}

TEST(TextureControl2, ChoosingTheSameFileReloadsAnotherFileIsAnEdit)
{
	Environment env;
	writeFlatPNG(env.file("a.png"), 8, 8, 255, 0, 0);
	writeFlatPNG(env.file("b.png"), 8, 8, 0, 255, 0);
	UITextureRef tex = textureOf(env.file("a.png"));
	// Keeps the gamma box out of it: otherwise taking a file's gamma could add reports to the
	// counts below.
	tex->exponentSet = true;
	TextureControl2 c;
	c.setTexture(tex, ChannelColour, UIParamUnits());
	EXPECT_EQ(shown(c.textureOriginal).pixelColor(10, 10), QColor(255, 0, 0));
	// Attached after setTexture, so only the file choices are counted.
	QSignalSpy changed(&c, SIGNAL(textureChanged()));
	std::vector<std::string> reloads;
	QObject::connect(&c, &TextureControl2::reloadTexture, [&](const std::string& p) { reloads.push_back(p); });

	// The same file under another name: its thumbnails are dropped and the new picture shows.
	writeFlatPNG(env.file("a.png"), 8, 8, 0, 0, 255);
	// The "/./" makes a different string that leads to the same file, so a plain comparison of
	// paths would take it for another file.
	const std::string other_spelling = env.dir.path() + "/./a.png";
	choose(c, other_spelling);
	// Choosing the same file again goes out as reloadTexture alone, with the path as it was
	// chosen; the record takes over that spelling too.
	EXPECT_EQ(changed.count(), 0);
	ASSERT_EQ(reloads.size(), 1u);
	EXPECT_EQ(reloads[0], other_spelling);
	EXPECT_EQ(tex->path, other_spelling);
	EXPECT_EQ(shown(c.textureOriginal).pixelColor(10, 10), QColor(0, 0, 255));
	EXPECT_EQ(shown(c.texturePreview).pixelColor(10, 10), QColor(0, 0, 255));

	choose(c, env.file("b.png"));
	EXPECT_EQ(changed.count(), 1);
	// Still the one from before: a different file is reported by textureChanged and not as a
	// reload.
	EXPECT_EQ(reloads.size(), 1u);
	EXPECT_EQ(tex->path, env.file("b.png"));
	EXPECT_EQ(shown(c.textureOriginal).pixelColor(10, 10), QColor(0, 255, 0));

	// A file that cannot be read: empty pictures and facts, still an edit.
	choose(c, env.file("missing.png"));
	EXPECT_EQ(changed.count(), 2);
	EXPECT_TRUE(c.textureOriginal->pixmap(Qt::ReturnByValue).isNull());
	EXPECT_TRUE(c.texturePreview->pixmap(Qt::ReturnByValue).isNull());
	EXPECT_EQ(factsText(c), "||||");
	EXPECT_TRUE(c.spinExponent->isEnabled());

	// The reload button reports the texture's path.
	c.textureFileSelector->setFilename(QString::fromStdString(env.file("b.png")));
	// The last choice was missing.png. After the click both the report and the record carry the
	// name that the selector shows now.
	c.reloadImageButton->click();
	ASSERT_EQ(reloads.size(), 2u);
	EXPECT_EQ(reloads[1], env.file("b.png"));
	EXPECT_EQ(tex->path, env.file("b.png"));
}

TEST(TextureControl2, TextureInfoShowsTheImagesFacts)
{
	Environment env;
	writeFlatPNG(env.file("rgb8.png"), 1024, 512, 10, 20, 30);
	writePNG16(env.file("rgb16.png"), 64, 32);
	writeDXT(env.file("dxt.png"), 64, 32, env.server());
	writeFlatPNG(env.file("huge.png"), 4, 2, 1, 1, 1); // the file exists; the server serves the map above
	env.server().insertTexture(new HugeReportingMap(), env.file("huge.png"));

	struct Case
	{
		// Name within the environment's folder, and the five labels as factsText joins them.
		const char* file;
		const char* facts;
	};
	// The memory figures count 1024 to the KB. 1024 x 512 x 3 = 1572864 bytes is 1.5 MB; 64 x 32 x
	// 3 values of 2 bytes are 12288 bytes; the compressed map takes half a byte per pixel, 1024
	// bytes, against 6144 unpacked.
	const Case cases[] = {
		{ "rgb8.png", "1024|512|3|8|1.500 MB" },
		{ "rgb16.png", "64|32|3|16|12.000 KB" }, // 2 bytes per value: no compression note
		{ "dxt.png", "64|32|3|8|1.000 KB (Compressed from 6.000 KB)" },
		{ "huge.png", "65536|32768|3|8|6.000 GB" }, // sizes past 4 GiB do not wrap
	};
	// One control serves all the cases, so facts left over from the previous image would be
	// caught.
	TextureControl2 c;
	for(const Case& k : cases)
	{
		SCOPED_TRACE(k.file);
		UITextureRef tex = textureOf(env.file(k.file));
		c.setTexture(tex, ChannelColour, UIParamUnits());
		EXPECT_EQ(factsText(c), k.facts);
	}
	// Comes after an image with facts, so the empty labels prove that they were cleared and not
	// merely never filled.
	c.setTexture(textureOf(env.file("missing.png")), ChannelColour, UIParamUnits());
	EXPECT_EQ(factsText(c), "||||");
}

TEST(TextureControl2, OpensOnlyExistingImageFilesOnTheDesktop)
{
	Environment env;
	writeFlatPNG(env.file("picture.png"), 4, 4, 1, 2, 3);
	FileUtils::writeEntireFile(env.file("run.sh"), std::string("#!/bin/sh\necho hi\n"));
	FileUtils::writeEntireFile(env.file("launcher.desktop"), std::string("[Desktop Entry]\nExec=true\n"));
	// A folder with an image's extension: the name alone must not be enough.
	FileUtils::createDir(env.file("folder.png"));
	// A link with an image's name that leads to a script: the target has to be judged, not the
	// link.
	ASSERT_EQ(::symlink(env.file("run.sh").c_str(), env.file("disguised.png").c_str()), 0);

	// Replaces the desktop for file URLs before the first click, so no viewer is started by the
	// test.
	DesktopRecorder desktop;
	// Answers the error boxes, which would otherwise wait for a user and hold up the click.
	GuiTest::ModalBoxAnswerer boxes;
	TextureControl2 c;
	c.openImageButton->click(); // no texture: nothing
	EXPECT_TRUE(boxes.boxes().empty());
	for(const char* name : { "picture.png", "run.sh", "launcher.desktop", "folder.png", "disguised.png", "missing.png" })
	{
		c.setTexture(textureOf(env.file(name)), ChannelColour, UIParamUnits());
		c.openImageButton->click();
	}
	// One of the six names gets through; the assertion also guards the index on the next line.
	ASSERT_EQ(desktop.opened.size(), 1u);
	// The path handed over is the canonical one, so the expectation is resolved in the same way
	// and holds even if the temporary folder lies behind a link.
	EXPECT_EQ(desktop.opened[0], FileUtils::getCanonicalOSPath(env.file("picture.png")));

	// Every refusal is an error box naming the texture's path.
	ASSERT_EQ(boxes.boxes().size(), 5u) << boxes.summary();
	// Boxes come in the order of the clicks, so this list repeats the loop above without
	// picture.png: six names less one opened gives five.
	size_t i = 0;
	for(const char* name : { "run.sh", "launcher.desktop", "folder.png", "disguised.png", "missing.png" })
		EXPECT_NE(boxes.boxes()[i++].text.toStdString().find("'" + env.file(name) + "'"), std::string::npos) << boxes.summary();
}

TEST(TextureControl2, MappingEditsAreReportedAfterEveryTextureChange)
{
	TextureControl2 c;
	UITextureRef first = new UITexture(), second = new UITexture();
	first->exponentSet = second->exponentSet = true;
	// Two textures in a row before the edits: if each setTexture added another connection to the
	// mapping widgets, a single edit would be reported twice.
	c.setTexture(first, ChannelColour, UIParamUnits());
	c.setTexture(second, ChannelColour, UIParamUnits());
	QSignalSpy changed(&c, SIGNAL(textureChanged()));

	c.texCoordGen->uv_translation->spinX->setValue(0.5);
	EXPECT_EQ(second->texCoordGenerator->uvGenerator->translation[0], 0.5);
	// Choosing the spherical mapping is an edit of its own, which makes three with the translation
	// before it and the angle after it.
	c.texCoordGen->texCoordGenTypeComboBox->setCurrentIndex(1);
	c.texCoordGen->SphericalSettings->axis_angle->setValue(1.0);
	EXPECT_EQ(second->texCoordGenerator->sphericalRotation->axisRotation->angle, 1.0);
	EXPECT_EQ(changed.count(), 3) << "each mapping edit reported once";
	// Edits go to the texture set last; the earlier record keeps its mapping kind.
	EXPECT_EQ(first->texCoordGenerator->kind, 0);

	// Without a texture the value edits report but store nothing; the file slots do nothing.
	TextureControl2 empty;
	QSignalSpy empty_changed(&empty, SIGNAL(textureChanged()));
	std::vector<std::string> reloads;
	QObject::connect(&empty, &TextureControl2::reloadTexture, [&](const std::string& p) { reloads.push_back(p); });
	empty.spinA->setValue(4);
	empty.smoothCheckBox->setChecked(true);
	// One report for the number and one for the check box, although there is no record to store
	// them in.
	EXPECT_EQ(empty_changed.count(), 2);
	empty.reloadImageButton->click();
	choose(empty, "/tmp");
	EXPECT_EQ(empty_changed.count(), 2);
	EXPECT_TRUE(reloads.empty());
}

#include "TextureControl2_test.moc"

TEST(TextureControl2Table, TheMetaObjectTable)
{
	// Slots named on_<widget>_<signal> are connected by Qt through their names when the form is
	// set up, so renaming a slot or a widget would cut the connection without a compile error. The
	// table makes such a change fail here.
	EXPECT_EQ(std::vector<std::string>({ "sig public textureChanged()",
				  "sig public reloadTexture(std::string)",
				  "slot private on_textureFileSelector_filenameChanged(QString&)",
				  "slot private on_openImageButton_clicked(bool)",
				  "slot private on_reloadImageButton_clicked(bool)",
				  "slot private on_smoothCheckBox_toggled(bool)",
				  "slot private on_spinA_valueChanged(double)",
				  "slot private on_spinB_valueChanged(double)",
				  "slot private on_spinC_valueChanged(double)",
				  "slot private on_spinExponent_valueChanged(double)" }),
		GuiTest::declaredMethods(TextureControl2::staticMetaObject));
}
