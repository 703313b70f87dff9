// What a user reads in the main window, measured on its picture: the status line shows its
// figures whole while a render runs, at the window sizes of common screens and in both themes,
// and the dark theme's texts stand out from what they are drawn on.
#include "qt/mainwindow/MainWindow.h"

#include "qt/controls/QtUtils.h"
#include "qt/dialogs/MainOptionsDialog.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

// The relative luminance of an sRGB colour (WCAG).
double luminance(QRgb c)
{
	const auto linear = [](int v) {
		const double s = v / 255.0;
		return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
	};
	return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The contrast of the text in a picture of it: the most common colour is the background, and
// the text is the pixel that differs most from it.
double textContrast(const QImage& picture)
{
	const QImage image = picture.convertToFormat(QImage::Format_RGB32);
	std::map<QRgb, int> counts;
	for(int y = 0; y < image.height(); ++y)
		for(int x = 0; x < image.width(); ++x)
			counts[image.pixel(x, y)]++;
	if(counts.empty())
		return 0;
	const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
	const double lb = luminance(background);
	double best = 1;
	for(const auto& c : counts)
	{
		const double lt = luminance(c.first);
		best = std::max(best, (std::max(lt, lb) + 0.05) / (std::min(lt, lb) + 0.05));
	}
	return best;
}

// The part of the window's picture that a widget covers, as the user sees it.
QImage seen(const QImage& window_picture, QWidget* window, QWidget* widget, QRect part = QRect())
{
	if(part.isNull())
		part = widget->rect();
	return window_picture.copy(QRect(widget->mapTo(window, part.topLeft()), part.size()));
}

// The full text fits the label's contents, wrapped as the label wraps it.
bool wholeTextShown(QLabel* label)
{
	const QRect contents = label->contentsRect();
	const QRect needed = QFontMetrics(label->font()).boundingRect(contents, Qt::TextWordWrap | (int)label->alignment(), label->text());
	return label->isVisible() && contents.width() > 0 && needed.width() <= contents.width() && needed.height() <= contents.height();
}

void setTheme(MainWindow& w, const char* theme)
{
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("cur_theme", theme);
	GuiTest::invokeSlot(&w, "loadCurrentTheme");
	QApplication::processEvents();
}

} // namespace

class MainWindowReadabilityTest : public testing::TestWithParam<std::tuple<QSize, const char*>>
{
protected:
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }
	void TearDown() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }
};

TEST_P(MainWindowReadabilityTest, TheStatusLineShowsItsFiguresAndTheDarkThemeItsTexts)
{
	const QSize size = std::get<0>(GetParam());
	const char* theme = std::get<1>(GetParam());
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(64, 1000000) });
	setTheme(*w, theme);
	w->resize(size);
	w->openFile(VELTRA_SOURCE_DIR "/examples/cornell_box.vls", true, "");
	QLabel* status = w->viewport->statusText;
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && status->text().contains("Samples per pixel: "); }))
		<< boxes.summary() << status->text().toStdString();
	// The layout follows the latest text on the next turns of the event loop.
	for(int i = 0; i < 3; ++i)
		QApplication::processEvents();
	status->setText(status->text()); // and no newer text comes between the layout and the check
	QApplication::sendPostedEvents();
	QApplication::processEvents();
	EXPECT_TRUE(wholeTextShown(status)) << status->text().toStdString() << " in " << status->width() << " x " << status->height();
	QLabel* time_left = w->viewport->timeLeftLabel;
	EXPECT_TRUE(time_left->text().isEmpty() || wholeTextShown(time_left))
		<< time_left->text().toStdString() << " in " << time_left->width() << " x " << time_left->height();

	if(std::string(theme) == "dark")
	{
		const QImage picture = w->grab().toImage();
		EXPECT_GE(textContrast(seen(picture, w.get(), w->menuBar())), 4.5) << "menu bar";
		EXPECT_GE(textContrast(seen(picture, w.get(), status)), 4.5) << "status line";
		if(QLabel* channel = w->viewport->findChild<QLabel*>("renderChannelLabel"))
		{
			EXPECT_GE(textContrast(seen(picture, w.get(), channel)), 4.5) << "render channel";
		}
		// The tool bar's button texts, beside their icons.
		int texts = 0;
		for(QToolButton* button : w->toolBar->findChildren<QToolButton*>())
		{
			if(!button->isVisible() || button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly ||
				button->geometry().right() > w->toolBar->width())
				continue;
			const int left = button->iconSize().width() + 6;
			const QRect text_part(left, 0, button->width() - left, button->height());
			EXPECT_GE(textContrast(seen(picture, w.get(), button, text_part)), 4.5) << button->text().toStdString();
			++texts;
		}
		EXPECT_GT(texts, 2);

		// The Options dialog: its labels, check boxes and tabs.
		MainOptionsDialog dialog(w->settings_store, w->program_dir, w->app_data_dir);
		dialog.show();
		QApplication::processEvents();
		const QImage dialog_picture = dialog.grab().toImage();
		if(const char* dir = std::getenv("VELTRA_TEST_PICTURES"))
		{
			const std::string name = std::string(dir) + "/" + std::to_string(size.width()) + "_" + theme;
			picture.save(QtUtils::toQString(name + "_window.png"));
			dialog_picture.save(QtUtils::toQString(name + "_options.png"));
		}
		int checked = 0;
		for(QWidget* child : dialog.findChildren<QWidget*>())
		{
			QLabel* label = qobject_cast<QLabel*>(child);
			QCheckBox* box = qobject_cast<QCheckBox*>(child);
			if(!child->isVisible() || (!(label && !label->text().isEmpty() && label->pixmap(Qt::ReturnByValue).isNull()) && !box))
				continue;
			EXPECT_GE(textContrast(seen(dialog_picture, &dialog, child)), 4.5)
				<< child->objectName().toStdString() << " " << (label ? label->text() : box->text()).toStdString();
			++checked;
		}
		EXPECT_GT(checked, 3);
		if(QTabWidget* tabs = dialog.findChild<QTabWidget*>())
		{
			EXPECT_GE(textContrast(seen(dialog_picture, &dialog, tabs->tabBar())), 4.5) << "tabs";
		}
	}
	w->stopRender();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

INSTANTIATE_TEST_SUITE_P(CommonScreens, MainWindowReadabilityTest,
	testing::Combine(testing::Values(QSize(1280, 800), QSize(1600, 1000)), testing::Values("default", "dark")),
	[](const testing::TestParamInfo<std::tuple<QSize, const char*>>& info) {
		return std::to_string(std::get<0>(info.param).width()) + "_" + std::get<1>(info.param);
	});
