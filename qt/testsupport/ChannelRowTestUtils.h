#pragma once

// What the tests of the channel editor rows share: the style sheets the rows are expected to
// show, written out here as text, the row's icons as images, and a count of a row's reports.

#include "qt/editors/TextureShaderControl.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

#include <string>

namespace ChannelRowTest
{

const std::string start_background = "rgb(38, 38, 38)";
const std::string frame = "rgb(80, 80, 80)";

// A group's sheet: the frame colour when framed, the background's otherwise.
inline QString groupSheet(const std::string& group, bool framed, const std::string& background = start_background)
{
	return QString::fromStdString(".QWidget#" + group + " { border: 1px solid " + (framed ? frame : background) +
		"; border-radius: 3px; background-color: " + background + "; }");
}

inline QString swatchSheet(int r, int g, int b)
{
	return QString::fromStdString("QPushButton { border: 1px solid rgb(80, 80, 80); background-color: rgb(" + std::to_string(r) + ", " +
		std::to_string(g) + ", " + std::to_string(b) + "); border-radius: 0px; } QPushButton:hover { border:2px solid rgb(100, 100, 100); border-radius: 0px; }");
}

inline QImage iconImage(const QIcon& icon)
{
	return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QImage resourceIcon(const std::string& file)
{
	return iconImage(QIcon(QString::fromStdString(":/veltra/resources/" + file)));
}

// The material-window manager for a test's lifetime. A fixture's first member, so that it
// exists before the rows: a selector connects to it when it is made.
struct WindowManagerInstance
{
	WindowManagerInstance() { UIMaterialWindowManager::createInstance(); }
	~WindowManagerInstance()
	{
		UIMaterialWindowManager::getInstance()->closeAllEditorWindows();
		UIMaterialWindowManager::destroyInstance();
	}
};

// Counts a row's channelChanged() reports.
template <class Row>
struct Reports
{
	explicit Reports(Row* row)
	{
		QObject::connect(row, &Row::channelChanged, [this] { ++count; });
	}
	int count = 0;
};

// Chooses the file in the next file dialog the answerer meets.
inline void chooseNextFile(GuiTest::ModalBoxAnswerer& answerer, const std::string& path)
{
	answerer.answerNext([path](QWidget* w) {
		QFileDialog* d = qobject_cast<QFileDialog*>(w);
		ASSERT_NE(d, nullptr);
		d->selectFile(QString::fromStdString(path));
		static_cast<QDialog*>(d)->accept();
	});
}

} // namespace ChannelRowTest
