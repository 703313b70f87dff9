// The channel selector, with its file dialog (Qt's own under the offscreen platform) answered
// from the event loop and the editor windows opened through the material-window manager.

#include "qt/editors/TextureShaderControl.h"

#include "qt/editors/ShaderEditorDialog.h"
#include "qt/editors/TextureControl2.h"
#include "qt/editors/TextureEditorDialog.h"
#include "qt/nodemodel/UIMaterial.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/TextureTestImages.h"
#include "core/FileUtils.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using GuiTest::ModalBoxAnswerer;

namespace
{

// Ties the control to the material registered in the fixture, whose name the editor title shows.
const uint32_t material_uid = 12;
const char* const last_dir_key = "mainwindow/lastFileSelectDir";

// Rendered at a fixed size and in a fixed format, because QImage's comparison also takes size and
// format into account.
QImage iconImage(const QPushButton* b)
{
	return b->icon().pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Goes through the same steps as the control, scaling to 24 and then rendering at 20, so the two
// images can be equal pixel for pixel.
QImage checkerboard()
{
	return QIcon(QPixmap(":/veltra/resources/checkerboard.png").scaledToWidth(24)).pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A selector of a material's channel, with its reports in order: 'S' textureShaderChanged,
// 'T' textureChanged.
class TextureShaderControlTest : public testing::Test
{
protected:
	TextureShaderControlTest()
	{
		// The stored folder outlives a test run; it is removed here and again at the end so that
		// neither an earlier run nor another test affects the checks on it.
		QSettings("Brusk Technologies", "Veltra Renderer").remove(last_dir_key);
		// Comes before the control is made, because the control's constructor connects to the
		// manager only if there is one.
		UIMaterialWindowManager::createInstance();
		manager = UIMaterialWindowManager::getInstance();
		material = new UIMaterial(false);
		material->name = "Stone";
		// Lets the manager find the material for this uid; the shader editor's title takes "Stone"
		// from it.
		manager->nodeMap[Veltra::SceneNodeUID(material_uid)] = material;
		control = new TextureShaderControl(nullptr);
		// Both lambdas append to one string, so the order across the two signals can be checked:
		// "ST" means that the row was told before the editors.
		QObject::connect(control, &TextureShaderControl::textureShaderChanged, [this] { reports += 'S'; });
		QObject::connect(control, &TextureShaderControl::textureChanged, [this](const UITextureRef&) { reports += 'T'; });
	}

	~TextureShaderControlTest() override
	{
		// The control goes first, then the windows while their manager still exists, then the
		// manager.
		delete control;
		manager->closeAllEditorWindows();
		UIMaterialWindowManager::destroyInstance();
		QSettings("Brusk Technologies", "Veltra Renderer").remove(last_dir_key);
	}

	// Both records are given by default. Passing false hands over a null reference, which is how a
	// channel without a texture or a shader is played.
	void set(TextureShaderMode mode, bool with_texture = true, bool with_shader = true)
	{
		control->setTextureShader(with_texture ? texture : UITextureRef(), with_shader ? shader : UIShaderRef(), mode, ChannelColour,
			Veltra::SceneNodeUID(material_uid), UIParamUnits());
	}

	TextureTest::Environment env;
	UIMaterialWindowManager* manager;
	UIMaterialRef material;
	// Shared with the control, so a test can change the path here and call set() again to have it
	// shown.
	UITextureRef texture = new UITexture();
	UIShaderRef shader = new UIShader();
	TextureShaderControl* control;
	std::string reports;
};

} // namespace


TEST_F(TextureShaderControlTest, TheButtonAndPreviewShowTheMode)
{
	// The form's own text: no mode has been set through setTextureShader yet.
	EXPECT_EQ(control->textureButton->text(), "Texture");
	const QList<QAction*> entries = control->menu->actions();
	// Asserted because the entries are read by index below.
	ASSERT_EQ(entries.size(), 3);
	EXPECT_EQ(entries[0]->text(), "None");
	EXPECT_EQ(entries[1]->text(), "Texture...");
	EXPECT_EQ(entries[2]->text(), "Shader");

	set(TextureShaderMode_None);
	EXPECT_EQ(control->textureButton->text(), "None");
	EXPECT_EQ(control->textureButton->toolTip(), "Click here to load a texture");
	EXPECT_EQ(iconImage(control->texturePreview), checkerboard());
	EXPECT_TRUE(control->textureAction->isVisible());

	set(TextureShaderMode_Shader);
	EXPECT_EQ(control->textureButton->text(), "Shader");
	// Two missing pictures would also compare equal, so the resource has to be proved present
	// first.
	ASSERT_FALSE(QPixmap(":/veltra/resources/shader_20x20.png").isNull());
	EXPECT_EQ(iconImage(control->texturePreview),
		QIcon(QPixmap(":/veltra/resources/shader_20x20.png")).pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32));

	TextureTest::writeFlatPNG(env.file("red.png"), 8, 8, 250, 0, 0);
	texture->path = env.file("red.png");
	set(TextureShaderMode_Texture);
	EXPECT_EQ(control->textureButton->text().toStdString(), texture->path);
	EXPECT_EQ(control->textureButton->toolTip().toStdString(), texture->path);
	const QImage thumb = iconImage(control->texturePreview);
	// Loose limits instead of 250 and 0, as scaling and storing a thumbnail may shift the colour a
	// little.
	EXPECT_GT(qRed(thumb.pixel(10, 10)), 200);
	EXPECT_LT(qGreen(thumb.pixel(10, 10)), 50);

	// A file that went missing: the checkerboard, while the button keeps the path.
	texture->path = env.file("gone.png");
	set(TextureShaderMode_Texture);
	EXPECT_EQ(control->textureButton->text().toStdString(), texture->path);
	EXPECT_EQ(iconImage(control->texturePreview), checkerboard());
	EXPECT_TRUE(reports.empty()) << "setting reports nothing";
}


TEST_F(TextureShaderControlTest, AVolumeChannelOffersNoneAndShaderOnlyAndItsButtonOpensNothingInModeNone)
{
	set(TextureShaderMode_None, /*with_texture=*/false);
	EXPECT_FALSE(control->textureAction->isVisible());
	EXPECT_TRUE(control->noneAction->isVisible());
	EXPECT_TRUE(control->shaderAction->isVisible());

	ModalBoxAnswerer answerer;
	// In mode None the click leads to the file chooser, which gives up at once without a texture
	// record, so no dialog appears for the answerer to list.
	control->textureButton->click();
	control->textureAction->trigger();
	EXPECT_TRUE(answerer.boxes().empty());
	EXPECT_TRUE(manager->textureEditors().isEmpty());
	EXPECT_TRUE(reports.empty());
}


TEST_F(TextureShaderControlTest, NoneReportsOnlyAChangeOfTheBoxAndShaderNeedsARecord)
{
	set(TextureShaderMode_Shader, true, /*with_shader=*/false);
	control->setTextureEnabled(false);
	// The box is already unchecked, so clearing it changes nothing and no report goes out, even
	// though the mode moves from Shader to None.
	control->noneAction->trigger();
	EXPECT_EQ(control->mode, TextureShaderMode_None);
	EXPECT_EQ(control->textureButton->text(), "None");
	EXPECT_EQ(reports, "");

	control->shaderAction->trigger(); // no shader record
	EXPECT_EQ(control->mode, TextureShaderMode_None);
	EXPECT_EQ(reports, "");

	set(TextureShaderMode_None);
	control->shaderAction->trigger();
	EXPECT_EQ(control->mode, TextureShaderMode_Shader);
	EXPECT_TRUE(control->textureEnabled->isChecked());
	// One report and not two, although the box was checked as well: the report from the box is
	// held back while it is set.
	EXPECT_EQ(reports, "S");

	control->noneAction->trigger();
	EXPECT_FALSE(control->textureEnabled->isChecked());
	// This report comes from the box changing from checked to unchecked.
	EXPECT_EQ(reports, "SS");

	control->setTextureEnabled(true);
	EXPECT_EQ(reports, "SS") << "set without reporting";
	// A click by the user is reported, unlike the same change made by setTextureEnabled just
	// before.
	control->textureEnabled->click();
	EXPECT_EQ(reports, "SSS");
}


TEST_F(TextureShaderControlTest, NoneWithTheBoxCheckedReportsOnceWhatTheRowThenReads)
{
	// The owning row reads the mode and the box when the report arrives.
	std::vector<std::pair<int, bool>> seen;
	// Reads the state inside the signal, as the owning row does. If the mode were set after the
	// box was cleared, the old mode would be recorded here.
	QObject::connect(control, &TextureShaderControl::textureShaderChanged,
		[this, &seen] { seen.emplace_back(control->mode, control->textureEnabled->isChecked()); });
	// Starting from None is included: with the box checked, choosing None again still unchecks it
	// and so reports.
	for(TextureShaderMode start : { TextureShaderMode_Texture, TextureShaderMode_Shader, TextureShaderMode_None })
	{
		SCOPED_TRACE("from mode " + std::to_string(start));
		// No such file is needed; the path only has to survive the switch to None.
		texture->path = "/nowhere/stone.png";
		set(start);
		control->setTextureEnabled(true);
		reports.clear();
		seen.clear();

		control->noneAction->trigger();
		EXPECT_EQ(reports, "S");
		EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{ { TextureShaderMode_None, false } }));
		EXPECT_EQ(control->mode, TextureShaderMode_None);
		EXPECT_FALSE(control->textureEnabled->isChecked());
		EXPECT_EQ(control->textureButton->text(), "None");
		EXPECT_EQ(control->textureButton->toolTip(), "Click here to load a texture");
		EXPECT_EQ(iconImage(control->texturePreview), checkerboard());
		EXPECT_EQ(texture->path, "/nowhere/stone.png") << "the texture record is kept for a later choice";
	}
}


TEST_F(TextureShaderControlTest, AChosenFileSetsThePathAndRefreshesAnOpenEditorCancelChangesNothing)
{
	TextureTest::writeFlatPNG(env.file("green.png"), 8, 8, 0, 250, 0);
	// Not the default, so a record replaced instead of edited in place would be noticed.
	texture->a = 0.5;
	set(TextureShaderMode_Texture);
	// Opened while the path is still empty, so the name it shows at the end can only come from the
	// later choice.
	TextureEditorDialog* editor = manager->openTextureEditor(texture, nullptr, ChannelColour, Veltra::SceneNodeUID(material_uid), UIParamUnits());
	EXPECT_TRUE(editor->textureControl->textureFileSelector != nullptr);
	set(TextureShaderMode_None);

	ModalBoxAnswerer answerer;
	// Has to be arranged before the click, because the click doesn't return until the dialog is
	// closed.
	answerer.answerNext(); // rejects: Cancel
	control->textureButton->click();
	ASSERT_EQ(answerer.boxes().size(), 1u);
	EXPECT_EQ(answerer.boxes()[0].title, "Select a texture.");
	EXPECT_EQ(control->mode, TextureShaderMode_None);
	EXPECT_TRUE(texture->path.empty());
	EXPECT_FALSE(control->textureEnabled->isChecked());
	// Cancelling leaves the remembered folder unset too, not only the record.
	EXPECT_FALSE(QSettings("Brusk Technologies", "Veltra Renderer").contains(last_dir_key));
	EXPECT_EQ(reports, "");

	QStringList filters;
	answerer.answerNext([&](QWidget* w) {
		QFileDialog* d = qobject_cast<QFileDialog*>(w);
		ASSERT_NE(d, nullptr);
		// Copied out while the dialog exists; it is gone by the time the filters are checked.
		filters = d->nameFilters();
		d->selectFile(QString::fromStdString(env.file("green.png")));
		// accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
		// file dialog's own version still runs and takes over the selected file.
		static_cast<QDialog*>(d)->accept();
	});
	control->textureAction->trigger();
	EXPECT_EQ(texture->path, env.file("green.png"));
	EXPECT_EQ(texture->a, 0.5) << "the texture's other values stay";
	EXPECT_EQ(control->mode, TextureShaderMode_Texture);
	EXPECT_TRUE(control->textureEnabled->isChecked());
	// One report of each kind, although the mode, the box and the path all changed.
	EXPECT_EQ(reports, "ST");
	EXPECT_EQ(QSettings("Brusk Technologies", "Veltra Renderer").value(last_dir_key).toString().toStdString(),
		FileUtils::getDirectory(env.file("green.png")));
	ASSERT_FALSE(filters.isEmpty());
	EXPECT_EQ(filters[0], "Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr *.hdr)");
	// Nobody touched the editor here: textureChanged reached the manager through the connection
	// made in the control's constructor, and the manager refreshed the window.
	EXPECT_EQ(editor->textureControl->textureFileSelector->filename().toStdString(), env.file("green.png"))
		<< "the open editor of the texture follows";
}


TEST_F(TextureShaderControlTest, TheButtonOpensTheEditorOfItsMode)
{
	set(TextureShaderMode_Texture);
	// The path is empty here; in mode Texture the editor opens all the same and no file chooser
	// appears.
	control->textureButton->click();
	ASSERT_EQ(manager->textureEditors().size(), 1);
	// Compares addresses: the editor has to work on the very record of the channel, not on a copy
	// of it.
	EXPECT_EQ(manager->textureEditors()[0]->texture.getPointer(), texture.getPointer());
	control->texturePreview->click();
	EXPECT_EQ(manager->textureEditors().size(), 1) << "raised, not opened again";

	set(TextureShaderMode_Shader);
	// The preview leads to the same editor as the button, here in the shader's mode.
	control->texturePreview->click();
	ASSERT_EQ(manager->shaderEditors().size(), 1);
	EXPECT_EQ(manager->shaderEditors()[0]->shader.getPointer(), shader.getPointer());
	EXPECT_EQ(manager->shaderEditors()[0]->window->windowTitle().toStdString(), "Shader Editor: Stone [" + getChannelTypeName(ChannelColour) + "]");
}

TEST(TextureShaderControlTable, TheMetaObjectTable)
{
	// The first three slots are connected through the names of the form's widgets and the last
	// three explicitly in the constructor, so a renamed widget or slot would lose its connection
	// without a compile error.
	EXPECT_EQ(std::vector<std::string>({
		"sig public textureShaderChanged()",
		"sig public textureChanged(UITextureRef)",
		"slot private on_textureEnabled_stateChanged(int)",
		"slot private on_textureButton_clicked()",
		"slot private on_texturePreview_clicked()",
		"slot private clearActionTriggered(bool)",
		"slot private shaderActionTriggered(bool)",
		"slot private textureActionTriggered(bool)" }),
		GuiTest::declaredMethods(TextureShaderControl::staticMetaObject));
}
