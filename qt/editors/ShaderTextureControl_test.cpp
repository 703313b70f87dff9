/*
 * Drives rows through their widgets and checks both what they show and what they report. A path
 * comes in through the file dialog behind the preview or by typing and pressing Return, and
 * Reports collects the descriptions that follow. Previews are compared with the checkerboard
 * image, which tells a drawn thumbnail from the fallback.
 */
#include "qt/editors/ShaderTextureControl.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/TextureTestImages.h"
#include "sdk/TexCoordGenerator.h"

#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

QImage previewImage(const ShaderTextureControl& row)
{
	// Both sides of a comparison are brought to one format, because QImage equality takes the
	// format into account.
	return row.texturePreview->icon().pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage checkerboard()
{
	// Scaled with the same width and mode as the row's fallback, so equal pixels mean the fallback
	// was drawn.
	return QPixmap(":/veltra/resources/checkerboard.png").scaledToWidth(20, Qt::FastTransformation).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Records the descriptions the row reports.
struct Reports
{
	explicit Reports(ShaderTextureControl& row)
	{
		// The lambda captures this and the connection lasts as long as the row, so a recorder must
		// stay where it was built and the row must not report after it is gone.
		QObject::connect(&row, &ShaderTextureControl::textureChanged, [this](const Veltra::Texture& t) { textures.push_back(t); });
	}
	std::vector<Veltra::Texture> textures;
};

// Picks path in the row's file dialog, opened by clicking the preview.
void chooseThroughPreview(ShaderTextureControl& row, const std::string& path)
{
	GuiTest::ModalBoxAnswerer answerer({}, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	answerer.answerNext([&](QWidget* box) {
		QFileDialog* dialog = qobject_cast<QFileDialog*>(box);
		if(!dialog)
			return;
		dialog->selectFile(QString::fromStdString(path));
		// QFileDialog declares accept as protected while QDialog has it public; the virtual call
		// through the base still runs the file dialog's own version.
		static_cast<QDialog*>(dialog)->accept();
	});
	// The answer is queued above before this click, since the dialog opens and must be closed
	// within it.
	row.texturePreview->click();
	// A failed ASSERT leaves only this helper, and the calling test carries on.
	ASSERT_EQ(answerer.boxes().size(), 1u);
	EXPECT_EQ(answerer.boxes()[0].class_name, QString("QFileDialog"));
}

void typePath(ShaderTextureControl& row, const std::string& path)
{
	row.texFileSelector->filePath->setText(QString::fromStdString(path));
	QTest::keyClick(row.texFileSelector->filePath, Qt::Key_Return);
}

} // namespace


TEST(ShaderTextureControl, ShowsItsIndexFilterAndPathAndTheCheckerboardWithoutAnImage)
{
	TextureTest::Environment env;
	QWidget parent;
	Veltra::Texture texture;
	// A real parent is passed here to show that the constructor drops it and builds the widget
	// with nullptr.
	ShaderTextureControl row(&parent, 2, texture);
	EXPECT_TRUE(row.parent() == nullptr) << "the owner's layout adopts the row";
	EXPECT_EQ(row.texture_index, 2);
	EXPECT_EQ(row.label->text(), QString("Tex 2"));
	EXPECT_EQ(row.texFileSelector->filter,
		QString("Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr *.hdr);;\t\t\t\t   Portable Network Graphics (*.png);;"
				"Jpeg (*.jpg *.jpeg);;Truevision Targa (*.tga);;\t\t\t\t   Graphics Interchange Format (*.gif);;"
				"Tagged Image File Format (*.tiff *.tif);;\t\t\t\t   OpenEXR (*.exr);;RGBE (*.hdr)"));
	EXPECT_EQ(row.texFileSelector->mode, FileSelectWidget::OpenFile);
	EXPECT_EQ(row.texFileSelector->settings_key, QString("mainwindow/lastFileSelectDir")) << "all rows share one folder";
	EXPECT_TRUE(row.texFileSelector->filename().isEmpty());
	// Guards the next comparison: if the resource did not load, both images would be null and
	// therefore equal.
	EXPECT_FALSE(checkerboard().isNull());
	EXPECT_EQ(previewImage(row), checkerboard());

	// A path whose file is missing: the path is shown, the picture is the checkerboard.
	Veltra::Texture missing(Veltra::String(env.file("gone.png")));
	ShaderTextureControl row2(nullptr, 0, missing);
	EXPECT_EQ(row2.label->text(), QString("Tex 0"));
	EXPECT_EQ(row2.texFileSelector->filename().toStdString(), env.file("gone.png"));
	EXPECT_EQ(previewImage(row2), checkerboard());
}

TEST(ShaderTextureControl, AChosenImageShowsItsThumbnailAndReportsTheWholeDescription)
{
	TextureTest::Environment env;
	TextureTest::writeFlatPNG(env.file("red.png"), 40, 30, 250, 10, 10);

	Veltra::Texture texture;
	// The numbers differ from each other, so swapped fields would show, and they are exact in
	// binary, so EXPECT_EQ can compare them.
	texture.a = 0.25;
	texture.b = 0.5;
	texture.c = 0.125;
	texture.exponent = 1.5;
	texture.has_exponent = true;
	texture.uv_set_index = 3;
	texture.smooth = true;
	const double matrix[4] = { 2, 0, 0, 3 };
	const double translation[2] = { 0.5, 0.25 };
	texture.tex_coord_generation = new Veltra::UVTexCoordGenerator(matrix, translation);
	ShaderTextureControl row(nullptr, 1, texture);
	Reports reports(row);

	chooseThroughPreview(row, env.file("red.png"));
	ASSERT_EQ(reports.textures.size(), 1u);
	const Veltra::Texture& t = reports.textures[0];
	EXPECT_EQ(t.path.str(), env.file("red.png"));
	EXPECT_EQ(t.a, 0.25);
	EXPECT_EQ(t.b, 0.5);
	EXPECT_EQ(t.c, 0.125);
	EXPECT_EQ(t.exponent, 1.5);
	EXPECT_TRUE(t.has_exponent);
	EXPECT_EQ(t.uv_set_index, 3);
	EXPECT_TRUE(t.smooth);
	// Copying a description copies the reference and not the generator, so the report points at
	// the caller's generator object.
	EXPECT_EQ(t.tex_coord_generation.getPointer(), texture.tex_coord_generation.getPointer());
	EXPECT_EQ(row.texture.path.str(), env.file("red.png")) << "the row keeps the new path";
	EXPECT_EQ(texture.path.str(), "") << "the caller's description is a separate copy";

	const QImage preview = previewImage(row);
	EXPECT_NE(preview, checkerboard());
	// Fitted to 20 pixels wide, the 40 x 30 image is 20 x 15, and the sampled area keeps clear of
	// its edges. The limits of 200 and 40 leave room around the written 250 and 10.
	const QColor mean = GuiTest::meanColour(preview, 2, 2, 16, 12);
	EXPECT_GT(mean.red(), 200);
	EXPECT_LT(mean.green(), 40);
	EXPECT_LT(mean.blue(), 40);
}

TEST(ShaderTextureControl, ATypedPathToAMissingFileIsReportedWithTheCheckerboard)
{
	TextureTest::Environment env;
	TextureTest::writeFlatPNG(env.file("green.png"), 20, 20, 10, 240, 10);
	ShaderTextureControl row(nullptr, 0, Veltra::Texture());
	Reports reports(row);

	typePath(row, env.file("green.png"));
	ASSERT_EQ(reports.textures.size(), 1u);
	EXPECT_NE(previewImage(row), checkerboard());

	// Goes from a drawn thumbnail to a missing file, so the green picture has to give way to the
	// checkerboard while the path is still reported.
	typePath(row, env.file("missing.png"));
	ASSERT_EQ(reports.textures.size(), 2u);
	EXPECT_EQ(reports.textures[1].path.str(), env.file("missing.png"));
	EXPECT_EQ(previewImage(row), checkerboard());
}

TEST(ShaderTextureControl, TheDeleteButtonReportsTheDeletion)
{
	ShaderTextureControl row(nullptr, 0, Veltra::Texture());
	int deleted = 0;
	QObject::connect(&row, &ShaderTextureControl::textureDeleted, [&] { ++deleted; });
	row.deleteButton->click();
	// The row only announces the click; it still exists afterwards, which lets the button be
	// examined below.
	EXPECT_EQ(deleted, 1);
	EXPECT_TRUE(row.deleteButton->text().isEmpty());
	EXPECT_FALSE(row.deleteButton->icon().isNull());
}

TEST(ShaderTextureControlTable, TheMetaObjectTable)
{
	// SIGNAL and SLOT strings and on_ names are matched at run time, so a renamed method would
	// compile and merely stop being called. Normalised signatures drop const and the reference
	// from const Veltra::Texture&, but QString& keeps its reference.
	EXPECT_EQ(std::vector<std::string>({
		"sig public textureChanged(Veltra::Texture)",
		"sig public textureDeleted()",
		"slot private onFilenameChanged(QString&)",
		"slot private on_texturePreview_clicked()" }),
		GuiTest::declaredMethods(ShaderTextureControl::staticMetaObject));
}
