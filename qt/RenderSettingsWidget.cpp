/*
 * Stacks two check boxes, a histogram and a read-only log in one column, and feeds the last two.
 * Log text comes in as UTF-8 and is kept only in the text edit, from which logText reads it back.
 */
#include "qt/RenderSettingsWidget.h"

#include "qt/controls/HistogramWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

RenderSettingsWidget::RenderSettingsWidget(QWidget* parent)
:	QWidget(parent), opencl_initialised(false)
{
	QVBoxLayout* layout = new QVBoxLayout(this);
	layout->setContentsMargins(2, 2, 2, 2);
	workingMasterCheckBox = new QCheckBox(tr("Working master"), this);
	workingMasterCheckBox->setObjectName("workingMasterCheckBox");
	backgroundModeCheckBox = new QCheckBox(tr("Background mode"), this);
	backgroundModeCheckBox->setObjectName("backgroundModeCheckBox");
	logTextEdit = new QPlainTextEdit(this);
	logTextEdit->setObjectName("logTextEdit");
	logTextEdit->setReadOnly(true);
	logTextEdit->setMaximumBlockCount(20000); // a long render's log cannot grow the panel without bound
	layout->addWidget(workingMasterCheckBox);
	layout->addWidget(backgroundModeCheckBox);
	histogram_widget = new HistogramWidget(this);
	histogram_widget->setObjectName("histogramWidget");
	layout->addWidget(histogram_widget);
	// Only the log has a stretch factor, so spare height goes to it.
	layout->addWidget(logTextEdit, 1);
}

void RenderSettingsWidget::appendLogText(const std::string& text)
{
	// appendPlainText starts a new paragraph by itself, so a kept line feed would add a blank
	// line. "a\n" gives one line; "a\n\n" gives "a" and one blank line, as a single feed is
	// dropped.
	std::string line = text;
	if(!line.empty() && line.back() == '\n')
		line.pop_back();
	logTextEdit->appendPlainText(QString::fromUtf8(line.data(), (int)line.size()));
	logTextEdit->verticalScrollBar()->setValue(logTextEdit->verticalScrollBar()->maximum());
}

QString RenderSettingsWidget::logText() const
{
	// Beyond 20000 blocks the text edit discards the oldest, so this is the tail of a long log.
	return logTextEdit->toPlainText();
}

void RenderSettingsWidget::clearScene() {}

void RenderSettingsWidget::prepareForRender() {}

void RenderSettingsWidget::loadFromRenderSettings(Veltra::SceneNodeRenderSettings*) {}

void RenderSettingsWidget::refreshRenderQueue() {}

void RenderSettingsWidget::onOpenCLInitialised()
{
	opencl_initialised = true;
}

void RenderSettingsWidget::saveGroupStates() {}

void RenderSettingsWidget::updateHistogram(const uint8_t* pixels, size_t byte_count, size_t bytes_pp)
{
	// The label gets a pixmap made from plot->image, so the plot has to be updated first.
	histogram_widget->plot->update(pixels, byte_count, bytes_pp);
	histogram_widget->label->setPixmap(QPixmap::fromImage(histogram_widget->plot->image));
}
