/*
 * Drives the shader editor window as a user would, by typing code, clicking buttons and answering
 * modal dialogs, then checks the edited records, the rows in the layouts and the emitted
 * shaderChanged signals. The fixture holds references to the same shader and material records the
 * dialog edits in place, so a test reads the outcome straight from them. open() fills a dialog in
 * the order it needs and connects the signal last, so that reports starts without entries from the
 * filling. Modal dialogs run inside click(), so the helpers arm a ModalBoxAnswerer before
 * clicking. Adding or deleting an entry rebuilds the rows, after which widgets have to be fetched
 * from the layouts again, while a value change keeps them.
 */
#include "qt/editors/ShaderEditorDialog.h"

#include "qt/editors/ShaderTextureControl.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/nodemodel/UIMedium.h"
#include "qt/controls/AddParameterDialog.h"
#include "qt/controls/RealControl.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/TextureTestImages.h"
#include "sdk/TexCoordGenerator.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using GuiTest::ModalBoxAnswerer;

// The key under which the fixture files its material. A test that wants a dialog without a
// material passes another UID to open(), such as 99 or 8.
const uint32_t material_uid = 7;

// One emission of shaderChanged, with the UID unwrapped to a plain number so that it can be
// compared directly with material_uid.
struct Report
{
	UIChannelType channel;
	uint32_t uid;
	bool shared;
};

Veltra::ShaderParamRef intParam(const char* name, int min, int max, int value)
{
	return new Veltra::IntShaderParam(name, "", min, max, value);
}

// The components are linear and not limited to 1: the colour test passes 1.5 and 100 to reach the
// clamping of the shown colour.
Veltra::ShaderParamRef colourParam(const char* name, double r, double g, double b)
{
	return new Veltra::Colour3ShaderParam(name, "", r, g, b);
}

// A material filed in the window manager's node map, and shader editors opened on a shader as
// the manager opens them.
class ShaderEditorTest : public ::testing::Test
{
protected:
	// The manager instance has to exist before its nodeMap can be filled, and the material has to
	// be in the map before a dialog is constructed, because the dialog looks it up by UID.
	// Removing the stored geometry keeps a window closed in an earlier test from setting the size
	// of the windows in this one.
	ShaderEditorTest()
	{
		UIMaterialWindowManager::createInstance();
		material = new UIMaterial(false);
		UIMaterialWindowManager::getInstance()->nodeMap[Veltra::SceneNodeUID(material_uid)] = material;
		shader = new UIShader();
		QSettings("Brusk Technologies", "Veltra Renderer").remove("shadereditor/geometry");
	}
	// The body runs before the members are destroyed, so the manager goes first while the
	// fixture's own references still keep the material and the shader alive.
	~ShaderEditorTest() override { UIMaterialWindowManager::destroyInstance(); }

	// The shader is assigned before anything else because rebuildParameterControls needs one. The
	// connected lambda captures the fixture, so the returned dialog must not outlive the test
	// body; holding it in a local unique_ptr there ensures that.
	std::unique_ptr<ShaderEditorDialog> open(uint32_t uid = material_uid)
	{
		std::unique_ptr<ShaderEditorDialog> d(new ShaderEditorDialog(nullptr, ChannelRoughness, Veltra::SceneNodeUID(uid)));
		d->shader = shader;
		// This silences only the signals the dialog itself emits, that is shaderChanged. The child
		// widgets still emit theirs, which is why the check box and the code editor get blockers
		// of their own below.
		d->blockSignals(true);
		d->wavelengthDependentCheckBox->setVisible(shader->wavelengthDependentAllowed);
		{
			// Without the blocker, setting a checked state would run the dialog's toggled slot as
			// though the user had clicked.
			const QSignalBlocker blocker(d->wavelengthDependentCheckBox);
			d->wavelengthDependentCheckBox->setChecked(shader->wavelengthDependent);
		}
		{
			// Keeps textChanged from reaching the dialog, where it would start the edit timer and
			// make freshly loaded code count as a pending edit.
			const QSignalBlocker blocker(d->shaderEdit);
			d->shaderEdit->setPlainText(QString::fromStdString(shader->code));
		}
		d->rebuildParameterControls();
		d->blockSignals(false);
		// Entries from every dialog opened in a test collect in the same vector, so a test that
		// looks at a later step either clears it first or indexes past the earlier entries.
		QObject::connect(d.get(), &ShaderEditorDialog::shaderChanged, [this](UIChannelType c, Veltra::SceneNodeUID uid, bool shared) {
			reports.push_back({ c, uid.value(), shared });
		});
		return d;
	}

	// Looks at direct children only, so timers owned by widgets deeper in the window do not count.
	// EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value; the
	// caller has to cope with null.
	static QTimer* editTimer(ShaderEditorDialog& d)
	{
		const QList<QTimer*> timers = d.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
		EXPECT_EQ(timers.size(), 1);
		return timers.empty() ? nullptr : timers[0];
	}

	// Gives null for an empty cell and also for a widget of another class, so a non-null result
	// already proves the kind of the widget. In parameter rows column 0 is the delete button, 1
	// the name label and 2 the value widget.
	template <class W> static W* cell(QGridLayout* layout, int row, int column)
	{
		QLayoutItem* item = layout->itemAtPosition(row, column);
		return item ? qobject_cast<W*>(item->widget()) : nullptr;
	}

	// Every layout item yields an entry, null if it is not a ShaderTextureControl, so the size of
	// the result also reveals stray items.
	static std::vector<ShaderTextureControl*> textureRows(ShaderEditorDialog& d)
	{
		std::vector<ShaderTextureControl*> rows;
		for(int i = 0; i < d.texture_controls_layout->count(); ++i)
			rows.push_back(qobject_cast<ShaderTextureControl*>(d.texture_controls_layout->itemAt(i)->widget()));
		return rows;
	}

	// Clicks the button and answers the parameter dialog it opens with fill(dialog) and OK
	// (fill null: Cancel). Returns the number of dialogs that opened.
	static size_t addThroughDialog(QPushButton* button, const std::function<void(AddParameterDialog&)>& fill)
	{
		ModalBoxAnswerer answerer({}, ModalBoxAnswerer::NextBoxOnly);
		// The callback captures fill by reference, which holds because the dialog opens and closes
		// within the click below. For a box of another class it does nothing, and the class name
		// check after the click reports the mismatch.
		answerer.answerNext([&](QWidget* box) {
			AddParameterDialog* dialog = qobject_cast<AddParameterDialog*>(box);
			if(!dialog)
				return;
			if(fill)
			{
				fill(*dialog);
				dialog->accept();
			}
			else
				dialog->reject();
		});
		button->click();
		for(const GuiTest::AnsweredBox& b : answerer.boxes())
			EXPECT_EQ(b.class_name, QString("AddParameterDialog"));
		return answerer.boxes().size();
	}

	// Clicks a row's delete button and answers the confirmation.
	static GuiTest::AnsweredBox deleteRow(QPushButton* button, QMessageBox::StandardButton answer)
	{
		// After Yes the rows are rebuilt, so callers take the button from the layout for each
		// deletion instead of keeping the pointer. With no box to report, a default-constructed
		// one is returned and the failed EXPECT marks the test.
		ModalBoxAnswerer answerer({ answer }, ModalBoxAnswerer::NextBoxOnly);
		answerer.answerNext();
		button->click();
		EXPECT_EQ(answerer.boxes().size(), 1u);
		return answerer.boxes().empty() ? GuiTest::AnsweredBox() : answerer.boxes()[0];
	}

	// Clicks a colour button and picks colour in the colour dialog (invalid: Cancel).
	static void pickColour(QPushButton* button, const QColor& colour)
	{
		// The ASSERT at the end leaves only this helper, not the calling test, so a caller's later
		// checks still run after a failure here.
		ModalBoxAnswerer answerer({}, ModalBoxAnswerer::NextBoxOnly);
		answerer.answerNext([&](QWidget* box) {
			QColorDialog* dialog = qobject_cast<QColorDialog*>(box);
			if(!dialog)
				return;
			if(colour.isValid())
			{
				// Accepting a QColorDialog makes its current colour the selected one, so the
				// colour has to be set first.
				dialog->setCurrentColor(colour);
				dialog->accept();
			}
			else
				dialog->reject();
		});
		button->click();
		ASSERT_EQ(answerer.boxes().size(), 1u);
		EXPECT_EQ(answerer.boxes()[0].class_name, QString("QColorDialog"));
	}

	// The style sheet is compared as one whole string, so spacing and punctuation count too:
	// styleOf(0, 0, 0) ends in "background-color: rgb(0, 0, 0); }".
	static std::string styleOf(int r, int g, int b)
	{
		return "QPushButton { border: 1px solid rgb(80, 80, 80); background-color: rgb(" + std::to_string(r) + ", " + std::to_string(g) + ", " +
			std::to_string(b) + "); }";
	}

	UIMaterialRef material;
	UIShaderRef shader;
	std::vector<Report> reports;
};

} // namespace


// Constructs the dialog directly instead of through open(), to see the state before an opener has
// assigned a shader: the material is already found, the shader is still null.
TEST_F(ShaderEditorTest, TheFormUsesAFixedPitchFontWithTabsOfFourCharacters)
{
	QWidget parent;
	ShaderEditorDialog d(&parent, ChannelColour, Veltra::SceneNodeUID(material_uid));
	EXPECT_TRUE(d.parent() == nullptr) << "always a window of its own";
	EXPECT_EQ(d.size(), QSize(882, 511));
	EXPECT_TRUE(d.shader.isNull());
	EXPECT_EQ(d.material.getPointer(), material.getPointer());
	EXPECT_EQ(d.channel_type, ChannelColour);
	EXPECT_EQ(d.mat_uid.value(), material_uid);
	EXPECT_TRUE(QFontInfo(d.shaderEdit->font()).fixedPitch());
	EXPECT_EQ(d.shaderEdit->font().pointSize(), 10);
	// In a fixed-pitch font any four characters have the same width, so the advance of "eval" is
	// four columns.
	EXPECT_EQ(d.shaderEdit->tabStopDistance(), QFontMetrics(d.shaderEdit->font()).horizontalAdvance("eval"));
	EXPECT_EQ(d.shaderEdit->lineWrapMode(), QTextEdit::NoWrap);

	// Without a shader the slots change nothing.
	d.addParamButton->click();
	// The shader is still null, so the slots have to return before they touch it. No answerer is
	// armed either, so a parameter dialog opening here would have nothing to close it.
	d.addTextureButton->click();
	d.wavelengthDependentCheckBox->toggle();
	EXPECT_TRUE(d.material->sharedShader->params.empty());
}

TEST_F(ShaderEditorTest, TypingReachesTheShaderOnceASecondAfterTheLastKey)
{
	shader->code = "def eval() real : 1.0";
	std::unique_ptr<ShaderEditorDialog> d = open();
	QTimer* timer = editTimer(*d);
	ASSERT_TRUE(timer);
	EXPECT_TRUE(timer->isSingleShot());
	EXPECT_FALSE(timer->isActive()) << "text set with the editor's signals blocked starts nothing";
	EXPECT_EQ(d->shaderEdit->toPlainText(), QString("def eval() real : 1.0"));

	d->show();
	// setPlainText leaves the cursor at the start, so without this move the typed text would land
	// in front of the existing code.
	d->shaderEdit->moveCursor(QTextCursor::End);
	QTest::keyClicks(d->shaderEdit, " + 2.0");
	EXPECT_TRUE(timer->isActive());
	// The timer is already running from the first burst. Typing again restarts it, which is why
	// both bursts arrive in a single update with a single report.
	QTest::keyClicks(d->shaderEdit, " # more");
	QElapsedTimer since_last_key;
	// The clock starts just after the last key has restarted the timer, so it reads slightly less
	// than the timer's real wait. A one-second coarse timer may fire at 950 ms, and the bound of
	// 900 leaves another 50 ms for that gap.
	since_last_key.start();
	EXPECT_EQ(shader->code, "def eval() real : 1.0") << "nothing is copied while typing";
	EXPECT_TRUE(reports.empty());

	ASSERT_TRUE(GuiTest::waitUntil([&] { return !reports.empty(); }, 20000));
	EXPECT_GE(since_last_key.elapsed(), 900) << "a coarse timer may fire up to 5% early, never sooner";
	EXPECT_EQ(shader->code, "def eval() real : 1.0 + 2.0 # more");
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_EQ(reports[0].channel, ChannelRoughness);
	EXPECT_EQ(reports[0].uid, material_uid);
	EXPECT_FALSE(reports[0].shared);
	EXPECT_FALSE(timer->isActive()) << "one update per pause";
}

TEST_F(ShaderEditorTest, ClosingByTheUserKeepsAPendingEditAndTheManagersCloseDropsIt)
{
	QSettings("Brusk Technologies", "Veltra Renderer").remove("shadereditor/geometry");
	{
		std::unique_ptr<ShaderEditorDialog> d = open();
		d->show();
		QTest::keyClicks(d->shaderEdit, "abc");
		ASSERT_TRUE(editTimer(*d)->isActive());
		QTest::keyClick(d->shaderEdit, Qt::Key_Escape); // the editor passes Escape up to the window
		EXPECT_FALSE(d->isVisible()) << "Escape closes";
		// Checked straight after the close, with no waiting: closing copies the pending text
		// itself, reports it once and stops the timer, so the edit is not applied a second time
		// later.
		EXPECT_EQ(shader->code, "abc");
		ASSERT_EQ(reports.size(), 1u);
		EXPECT_FALSE(reports[0].shared);
		EXPECT_FALSE(editTimer(*d)->isActive());
	}
	EXPECT_FALSE(QSettings("Brusk Technologies", "Veltra Renderer").value("shadereditor/geometry").toByteArray().isEmpty());

	reports.clear();
	{
		std::unique_ptr<ShaderEditorDialog> d = open();
		d->show();
		// The editor was loaded with "abc" from the first part, so these keys make its text differ
		// from the shader's code. That the code is still "abc" after the close shows that the edit
		// was dropped.
		QTest::keyClicks(d->shaderEdit, "xyz");
		// Has to come before close(), which would otherwise copy the pending text into the shader
		// and report it.
		d->discardPendingCodeEdit(); // a scene reset: the scene is gone
		d->close();
		EXPECT_EQ(shader->code, "abc");
		EXPECT_TRUE(reports.empty());
	}

	// Nothing pending: a close reports nothing.
	std::unique_ptr<ShaderEditorDialog> d = open();
	d->show();
	d->close();
	EXPECT_TRUE(reports.empty());
}

TEST_F(ShaderEditorTest, ReopensWhereItWasClosed)
{
	QRect moved;
	{
		std::unique_ptr<ShaderEditorDialog> first = open();
		first->show();
		first->setGeometry(QRect(151, 87, 700, 420));
		// A window system may carry out the move later and may adjust the size, so the test waits
		// for the position and then reads the geometry the window really got instead of trusting
		// the requested 700 by 420.
		ASSERT_TRUE(GuiTest::waitUntil([&] { return first->geometry().topLeft() == QPoint(151, 87); }, 5000));
		moved = first->geometry();
		first->close();
	}
	// The constructor alone restores the stored geometry, so neither open() nor show() is needed.
	// Only the size is compared, not the position.
	ShaderEditorDialog second(nullptr, ChannelColour, Veltra::SceneNodeUID(material_uid));
	EXPECT_EQ(second.geometry().size(), moved.size());
}

TEST_F(ShaderEditorTest, AddedParametersStartAtTheirMinimumAndGetRowsOfTheirKind)
{
	std::unique_ptr<ShaderEditorDialog> d = open();
	// isHidden() reads the widget's own hidden state. isVisible() would be false for every child
	// here, since the window itself is never shown in this test.
	EXPECT_TRUE(d->parameterWidget->isHidden());
	EXPECT_TRUE(d->parameterLabel->isHidden());
	EXPECT_TRUE(d->sharedParameterWidget->isHidden());
	EXPECT_TRUE(d->texturesLabel->isHidden());

	// Integer, own list.
	EXPECT_EQ(addThroughDialog(d->addParamButton, [](AddParameterDialog& p) {
		// No radio button is clicked, so this also shows that an integer is the kind the parameter
		// dialog starts with.
		p.nameEdit->setText("count");
		p.descriptionEdit->setText("How many");
		p.intMin->setValue(3);
		p.intMax->setValue(9);
	}), 1u);
	ASSERT_EQ(shader->params.size(), 1u);
	ASSERT_EQ(shader->params[0]->getType(), Veltra::ShaderParam::IntShaderParamType);
	const Veltra::IntShaderParam* ip = shader->params[0].downcastToPtr<Veltra::IntShaderParam>();
	EXPECT_EQ(ip->name.str(), "count");
	EXPECT_EQ(ip->description.str(), "How many");
	EXPECT_EQ(ip->min, 3);
	EXPECT_EQ(ip->max, 9);
	// The new value is the minimum entered in the dialog, here 3, so a parameter with an ordinary
	// range starts inside it.
	EXPECT_EQ(ip->value, 3);
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_FALSE(reports[0].shared);
	EXPECT_EQ(reports[0].uid, material_uid);
	EXPECT_FALSE(d->parameterWidget->isHidden());
	EXPECT_FALSE(d->parameterLabel->isHidden());
	QLabel* name = cell<QLabel>(d->parameter_layout, 0, 1);
	ASSERT_TRUE(name);
	EXPECT_EQ(name->text(), QString("count"));
	EXPECT_EQ(name->toolTip(), QString("How many"));
	QSpinBox* spin = cell<QSpinBox>(d->parameter_layout, 0, 2);
	ASSERT_TRUE(spin);
	EXPECT_EQ(spin->minimum(), 3);
	EXPECT_EQ(spin->maximum(), 9);
	EXPECT_EQ(spin->value(), 3);
	EXPECT_EQ(spin->toolTip(), QString("How many"));
	QPushButton* del = cell<QPushButton>(d->parameter_layout, 0, 0);
	ASSERT_TRUE(del);
	EXPECT_TRUE(del->isFlat());
	EXPECT_EQ(del->maximumSize(), QSize(16, 16));

	// Real, own list: a twentieth of the range per step, the slider over 0..200.
	addThroughDialog(d->addParamButton, [](AddParameterDialog& p) {
		p.realRadio->click();
		p.nameEdit->setText("gloss");
		p.realMin->setValue(0);
		p.realMax->setValue(10);
	});
	ASSERT_EQ(shader->params.size(), 2u);
	ASSERT_EQ(shader->params[1]->getType(), Veltra::ShaderParam::RealShaderParamType);
	const Veltra::RealShaderParam* rp = shader->params[1].downcastToPtr<Veltra::RealShaderParam>();
	EXPECT_EQ(rp->min, 0.0);
	EXPECT_EQ(rp->max, 10.0);
	EXPECT_EQ(rp->value, 0.0);
	RealControl* real = cell<RealControl>(d->parameter_layout, 1, 2);
	ASSERT_TRUE(real);
	// The range 0 to 10 divided by 20 gives a step of 0.5.
	EXPECT_DOUBLE_EQ(real->realSpin->singleStep(), 0.5);
	EXPECT_EQ(real->realSlider->minimum(), 0);
	EXPECT_EQ(real->realSlider->maximum(), 200);
	EXPECT_EQ(real->value(), 0.0);
	EXPECT_EQ(cell<QSpinBox>(d->parameter_layout, 0, 2)->value(), 3) << "the rows were rebuilt from the list";

	// A minimum above the maximum and an empty, repeated-looking name pass unchanged.
	addThroughDialog(d->addParamButton, [](AddParameterDialog& p) {
		p.realRadio->click();
		p.nameEdit->clear();
		p.realMin->setValue(5);
		p.realMax->setValue(1);
	});
	ASSERT_EQ(shader->params.size(), 3u);
	rp = shader->params[2].downcastToPtr<Veltra::RealShaderParam>();
	EXPECT_EQ(rp->name.str(), "");
	EXPECT_EQ(rp->min, 5.0);
	EXPECT_EQ(rp->max, 1.0);
	// The value follows the minimum even when the limits are reversed: with 5 and 1 it starts at
	// 5, above the maximum.
	EXPECT_EQ(rp->value, 5.0);

	// Colour, shared list: black, and the report says shared.
	reports.clear();
	addThroughDialog(d->addSharedParamButton, [](AddParameterDialog& p) {
		p.colourRadio->click();
		p.nameEdit->setText("tint");
	});
	ASSERT_EQ(material->sharedShader->params.size(), 1u);
	// The own list keeps its three entries, so the shared button appended to the material's list
	// and to no other.
	EXPECT_EQ(shader->params.size(), 3u);
	ASSERT_EQ(material->sharedShader->params[0]->getType(), Veltra::ShaderParam::Colour3ShaderParamType);
	const Veltra::Colour3ShaderParam* cp = material->sharedShader->params[0].downcastToPtr<Veltra::Colour3ShaderParam>();
	EXPECT_EQ(cp->value[0], 0.0);
	EXPECT_EQ(cp->value[1], 0.0);
	EXPECT_EQ(cp->value[2], 0.0);
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_TRUE(reports[0].shared);
	EXPECT_FALSE(d->sharedParameterWidget->isHidden());
	EXPECT_FALSE(d->sharedParameterLabel->isHidden());
	QPushButton* colour = cell<QPushButton>(d->shared_parameter_layout, 0, 2);
	ASSERT_TRUE(colour);
	EXPECT_EQ(colour->styleSheet().toStdString(), styleOf(0, 0, 0));
	EXPECT_EQ(cell<QLabel>(d->shared_parameter_layout, 0, 1)->text(), QString("tint"));

	// Cancelled: nothing.
	reports.clear();
	EXPECT_EQ(addThroughDialog(d->addParamButton, nullptr), 1u);
	EXPECT_EQ(shader->params.size(), 3u);
	EXPECT_TRUE(reports.empty());
}

TEST_F(ShaderEditorTest, WithoutAMaterialTheSharedSectionIsHiddenAndAddingSharedDoesNothing)
{
	// The shared list has an entry, so the section is hidden below because the dialog has no
	// material and not because there is nothing to show.
	material->sharedShader->params.push_back(intParam("s", 0, 1, 0));
	shader->params.push_back(intParam("own", 0, 1, 0));
	// A UID not in the map, and one that holds a medium.
	UIMaterialWindowManager::getInstance()->nodeMap[Veltra::SceneNodeUID(8)] = new UIMedium();
	// 99 fails the lookup itself, while 8 finds a node that is a UIMedium and not a material. Both
	// have to end with a null material.
	for(uint32_t uid : { 99u, 8u })
	{
		std::unique_ptr<ShaderEditorDialog> d = open(uid);
		EXPECT_TRUE(d->material.isNull());
		EXPECT_TRUE(d->sharedParameterWidget->isHidden());
		EXPECT_TRUE(d->sharedParameterLabel->isHidden());
		EXPECT_FALSE(d->parameterWidget->isHidden());
		EXPECT_EQ(addThroughDialog(d->addSharedParamButton, [](AddParameterDialog&) {}), 0u) << "no dialog opens";
		EXPECT_EQ(material->sharedShader->params.size(), 1u);
		EXPECT_TRUE(reports.empty());
	}

	// With the material the shared rows are there.
	std::unique_ptr<ShaderEditorDialog> d = open();
	EXPECT_FALSE(d->sharedParameterWidget->isHidden());
	EXPECT_EQ(cell<QLabel>(d->shared_parameter_layout, 0, 1)->text(), QString("s"));
}

TEST_F(ShaderEditorTest, DeletingAsksAndYesRemovesExactlyThatEntry)
{
	// The extra references keep the removed entry alive and let the remaining ones be compared
	// with the originals by position.
	const std::vector<Veltra::ShaderParamRef> own = { intParam("a", 0, 5, 1), colourParam("b", 1, 0, 0), intParam("c", 0, 5, 2) };
	shader->params = own;
	material->sharedShader->params = { intParam("s0", 0, 1, 0), intParam("s1", 0, 1, 1) };
	std::unique_ptr<ShaderEditorDialog> d = open();

	const GuiTest::AnsweredBox box = deleteRow(cell<QPushButton>(d->parameter_layout, 1, 0), QMessageBox::No);
	EXPECT_EQ(box.title, QString("Remove Parameter"));
	EXPECT_EQ(box.text, QString("Remove Parameter"));
	EXPECT_EQ(box.informative_text, QString("Do you want remove this parameter?\nRemoving this parameter might stop the shader from working."));
	EXPECT_EQ(shader->params, own) << "No changes nothing";
	EXPECT_TRUE(reports.empty());

	deleteRow(cell<QPushButton>(d->parameter_layout, 1, 0), QMessageBox::Yes);
	ASSERT_EQ(shader->params.size(), 2u);
	EXPECT_EQ(shader->params[0], own[0]);
	// Entry "c" moves from index 2 to 1. A row remembers the index it was built with, so without a
	// rebuild the row for "c" would point past the end of the list.
	EXPECT_EQ(shader->params[1], own[2]);
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_FALSE(reports[0].shared);
	EXPECT_EQ(cell<QLabel>(d->parameter_layout, 1, 1)->text(), QString("c")) << "the rows were rebuilt";
	EXPECT_EQ(d->parameter_layout->itemAtPosition(2, 1), nullptr);
	EXPECT_EQ(material->sharedShader->params.size(), 2u);

	// A shared row removes from the shared list and says so.
	deleteRow(cell<QPushButton>(d->shared_parameter_layout, 0, 0), QMessageBox::Yes);
	ASSERT_EQ(material->sharedShader->params.size(), 1u);
	EXPECT_EQ(material->sharedShader->params[0].downcastToPtr<Veltra::IntShaderParam>()->name.str(), "s1");
	EXPECT_EQ(shader->params.size(), 2u);
	ASSERT_EQ(reports.size(), 2u);
	EXPECT_TRUE(reports[1].shared);

	// Removing the last own row hides the section.
	deleteRow(cell<QPushButton>(d->parameter_layout, 0, 0), QMessageBox::Yes);
	// The same cell holds a different button now: the first deletion removed "a", and the rebuild
	// put "c" into row 0.
	deleteRow(cell<QPushButton>(d->parameter_layout, 0, 0), QMessageBox::Yes);
	EXPECT_TRUE(shader->params.empty());
	EXPECT_TRUE(d->parameterWidget->isHidden());
	EXPECT_TRUE(d->parameterLabel->isHidden());
}

TEST_F(ShaderEditorTest, ColourButtonsShowTheGammaEncodedColourAndStoreThePickedOneLinear)
{
	struct Case
	{
		double linear;
		int shown;
	};
	// The shown value is 255 times the linear one to the power 1/2.2, cut off and not rounded: 0.2
	// gives about 122.7 and is shown as 122, 0.5 gives about 186.1 and is shown as 186. Values
	// above 1 are clamped to 255.
	const Case cases[] = { { 0, 0 }, { 1, 255 }, { 0.5, 186 }, { 0.2, 122 }, { 0.05, 65 }, { 0.9, 243 }, { 1.5, 255 }, { 100, 255 } };
	for(const Case& c : cases)
		shader->params.push_back(colourParam("c", c.linear, 0.5, c.linear));
	std::unique_ptr<ShaderEditorDialog> d = open();
	for(size_t i = 0; i < std::size(cases); ++i)
	{
		QPushButton* button = cell<QPushButton>(d->parameter_layout, (int)i, 2);
		ASSERT_TRUE(button);
		EXPECT_TRUE(button->text().isEmpty());
		EXPECT_EQ(button->maximumWidth(), 25);
		EXPECT_EQ(button->styleSheet().toStdString(), styleOf(cases[i].shown, 186, cases[i].shown)) << cases[i].linear;
	}

	// Picking (128, 128, 128) stores 128/255 to the power 2.2 in single precision and redraws.
	QPushButton* button = cell<QPushButton>(d->parameter_layout, 1, 2);
	pickColour(button, QColor(128, 128, 128));
	const Veltra::Colour3ShaderParam* p = shader->params[1].downcastToPtr<Veltra::Colour3ShaderParam>();
	// The trip through float is repeated here because the stored doubles are compared exactly.
	// 128/255 is about 0.502, and its power 2.2 about 0.2195.
	const double expected = (double)(float)std::pow(128 / 255.0, 2.2);
	EXPECT_NEAR(expected, 0.2195197, 1e-7);
	for(int k = 0; k < 3; ++k)
		EXPECT_EQ(p->value[k], expected);
	EXPECT_EQ(button->styleSheet().toStdString(), styleOf(128, 128, 128));
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_FALSE(reports[0].shared);
	EXPECT_EQ(cell<QPushButton>(d->parameter_layout, 1, 2), button) << "no rebuild";

	// The components keep their order; the dialog starts from the shown colour.
	QColor initial;
	{
		ModalBoxAnswerer answerer({}, ModalBoxAnswerer::NextBoxOnly);
		answerer.answerNext([&](QWidget* box) {
			QColorDialog* dialog = qobject_cast<QColorDialog*>(box);
			ASSERT_TRUE(dialog);
			initial = dialog->currentColor();
			// Three different components would expose a swap: 255 stores 1, 64 stores about 0.048
			// and 0 stores 0.
			dialog->setCurrentColor(QColor(255, 64, 0));
			dialog->accept();
		});
		button->click();
	}
	EXPECT_EQ(initial, QColor(128, 128, 128));
	EXPECT_EQ(p->value[0], 1.0);
	EXPECT_EQ(p->value[1], (double)(float)std::pow(64 / 255.0, 2.2));
	EXPECT_EQ(p->value[2], 0.0);
	EXPECT_EQ(button->styleSheet().toStdString(), styleOf(255, 64, 0));

	// Cancelled: nothing.
	reports.clear();
	pickColour(button, QColor());
	EXPECT_EQ(p->value[0], 1.0);
	EXPECT_EQ(button->styleSheet().toStdString(), styleOf(255, 64, 0));
	EXPECT_TRUE(reports.empty());
}

TEST_F(ShaderEditorTest, ValueRowsStoreNewValuesInPlaceWithoutARebuild)
{
	shader->params = { new Veltra::RealShaderParam("r", "", 0, 4, 1), intParam("i", -5, 5, 0) };
	material->sharedShader->params = { intParam("s", 0, 100, 50) };
	std::unique_ptr<ShaderEditorDialog> d = open();
	RealControl* real = cell<RealControl>(d->parameter_layout, 0, 2);
	QSpinBox* own_int = cell<QSpinBox>(d->parameter_layout, 1, 2);
	QSpinBox* shared_int = cell<QSpinBox>(d->shared_parameter_layout, 0, 2);
	ASSERT_TRUE(real && own_int && shared_int);
	EXPECT_EQ(real->value(), 1.0);

	real->realSpin->setValue(2.5);
	EXPECT_EQ(shader->params[0].downcastToPtr<Veltra::RealShaderParam>()->value, 2.5);
	real->realSlider->setValue(200);
	EXPECT_EQ(shader->params[0].downcastToPtr<Veltra::RealShaderParam>()->value, 4.0) << "the slider's end is the maximum";
	own_int->setValue(-3);
	EXPECT_EQ(shader->params[1].downcastToPtr<Veltra::IntShaderParam>()->value, -3);
	shared_int->setValue(70);
	EXPECT_EQ(material->sharedShader->params[0].downcastToPtr<Veltra::IntShaderParam>()->value, 70);

	// Each of the four changes gives exactly one report, so moving the spin box or the slider of a
	// RealControl does not count twice.
	ASSERT_EQ(reports.size(), 4u);
	EXPECT_FALSE(reports[0].shared);
	EXPECT_FALSE(reports[2].shared);
	EXPECT_TRUE(reports[3].shared);
	EXPECT_EQ(cell<RealControl>(d->parameter_layout, 0, 2), real) << "no rebuild";
	EXPECT_EQ(cell<QSpinBox>(d->shared_parameter_layout, 0, 2), shared_int);

	// A row whose entry went (the list changed behind it) changes nothing.
	material->sharedShader->params.clear();
	reports.clear();
	// The list was emptied without a rebuild, so this row still carries index 0 of a list of size
	// 0. The slot has to check the index against the list before writing, and then stays silent.
	shared_int->setValue(80);
	EXPECT_TRUE(reports.empty());
}

TEST_F(ShaderEditorTest, TextureRowsAddReplaceAndDeleteByIndex)
{
	TextureTest::Environment env;
	std::unique_ptr<ShaderEditorDialog> d = open();

	d->addTextureButton->click();
	EXPECT_TRUE(reports.empty()) << "nothing to report until a file is chosen";
	ASSERT_EQ(shader->textures.size(), 1u);
	EXPECT_EQ(shader->textures[0].path.str(), "");
	ASSERT_EQ(shader->textures[0].tex_coord_generation->getType(), Veltra::TexCoordGenerator::UVTexCoordGeneratorType);
	EXPECT_TRUE(shader->textures[0].tex_coord_generation.downcastToPtr<Veltra::UVTexCoordGenerator>()->isDefault());
	EXPECT_FALSE(d->textureControlsWidget->isHidden());
	EXPECT_FALSE(d->texturesLabel->isHidden());
	d->addTextureButton->click();
	d->addTextureButton->click();
	std::vector<ShaderTextureControl*> rows = textureRows(*d);
	ASSERT_EQ(rows.size(), 3u);
	for(int i = 0; i < 3; ++i)
		EXPECT_EQ(rows[i]->label->text(), QString("Tex %1").arg(i));

	// A file chosen in row 1 replaces texture 1 only.
	for(const char* name : { "t0.png", "t1.png", "t2.png" })
		TextureTest::writeFlatPNG(env.file(name), 8, 8, 100, 100, 100);
	// The middle row goes first, so a slot that wrote to the first or the last texture, or went by
	// the order of choosing, would be caught by the checks below.
	for(int i : { 1, 0, 2 })
	{
		rows[i]->texFileSelector->filePath->setText(QString::fromStdString(env.file("t" + std::to_string(i) + ".png")));
		// Setting the text does not by itself count as choosing a file; the Return key commits the
		// path.
		QTest::keyClick(rows[i]->texFileSelector->filePath, Qt::Key_Return);
		if(i == 1)
		{
			EXPECT_EQ(shader->textures[0].path.str(), "");
			EXPECT_EQ(shader->textures[1].path.str(), env.file("t1.png"));
			EXPECT_EQ(shader->textures[2].path.str(), "");
		}
	}
	ASSERT_EQ(reports.size(), 3u);
	for(const Report& r : reports)
		EXPECT_FALSE(r.shared);
	EXPECT_EQ(textureRows(*d), rows) << "no rebuild";

	// Deleting row 0 renumbers the rest.
	reports.clear();
	// Unlike a parameter row, a texture row deletes without a confirmation, so no answerer is
	// armed.
	rows[0]->deleteButton->click();
	ASSERT_EQ(shader->textures.size(), 2u);
	EXPECT_EQ(shader->textures[0].path.str(), env.file("t1.png"));
	EXPECT_EQ(shader->textures[1].path.str(), env.file("t2.png"));
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_FALSE(reports[0].shared);
	// The deletion rebuilt the rows, so the pointers collected earlier must not be used any more.
	rows = textureRows(*d);
	ASSERT_EQ(rows.size(), 2u);
	EXPECT_EQ(rows[0]->label->text(), QString("Tex 0"));
	EXPECT_EQ(rows[1]->label->text(), QString("Tex 1"));
	EXPECT_EQ(rows[0]->texFileSelector->filename().toStdString(), env.file("t1.png"));
	EXPECT_EQ(rows[1]->texture_index, 1);

	// The deleted row goes when control is back in the event loop.
	QPointer<QObject> old_row = rows[0];
	rows[1]->deleteButton->click();
	// Delivers the pending deleteLater() calls without running an event loop. Deletion has to be
	// deferred because the slot runs inside a signal from a button in one of the very rows being
	// discarded. old_row belonged to the texture that stays, so its end shows that a rebuild
	// replaces every row.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(old_row.isNull());
	ASSERT_EQ(shader->textures.size(), 1u);
	EXPECT_EQ(shader->textures[0].path.str(), env.file("t1.png"));
	rows = textureRows(*d);
	ASSERT_EQ(rows.size(), 1u);
	rows[0]->deleteButton->click();
	EXPECT_TRUE(shader->textures.empty());
	EXPECT_TRUE(d->textureControlsWidget->isHidden());
	EXPECT_TRUE(d->texturesLabel->isHidden());
}

TEST_F(ShaderEditorTest, TheWavelengthDependentFlagNeedsTheShaderToAllowIt)
{
	for(bool allowed : { false, true })
	{
		// Set before open(), which reads it to decide whether the check box is shown.
		shader->wavelengthDependentAllowed = allowed;
		shader->wavelengthDependent = false;
		reports.clear();
		std::unique_ptr<ShaderEditorDialog> d = open();
		EXPECT_EQ(d->wavelengthDependentCheckBox->isHidden(), !allowed);
		// setChecked works on a hidden check box too, so the slot runs in both rounds. The flag
		// becomes true only if the shader allows it, but the change is reported either way.
		d->wavelengthDependentCheckBox->setChecked(true);
		EXPECT_EQ(shader->wavelengthDependent, allowed);
		ASSERT_EQ(reports.size(), 1u);
		EXPECT_FALSE(reports[0].shared);
	}
}

// Needs no fixture, as it reads only the static meta-object. Order and spelling both count, and Qt
// normalises signatures, so a const reference such as the Texture argument appears as the plain
// type. Slots named on_object_signal are connected by that name, so a renamed slot or widget would
// still compile but lose its connection.
TEST(ShaderEditorDialogTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public shaderChanged(UIChannelType,Veltra::SceneNodeUID,bool)",
		"slot private on_wavelengthDependentCheckBox_toggled(bool)",
		"slot private deleteParamButtonClicked()",
		"slot private colour3ButtonClicked()",
		"slot private realShaderParameterChanged(double)",
		"slot private intShaderParameterChanged(int)",
		"slot private on_shaderEdit_textChanged()",
		"slot private on_addParamButton_clicked()",
		"slot private on_addSharedParamButton_clicked()",
		"slot private on_addTextureButton_clicked()",
		"slot private timerFired()",
		"slot private onTextureChanged(Veltra::Texture)",
		"slot private onTextureDeleted()" }),
		GuiTest::declaredMethods(ShaderEditorDialog::staticMetaObject));
}
