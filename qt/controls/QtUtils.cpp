#include "qt/controls/QtUtils.h"

#include "core/ArgumentParser.h"
#include "core/PlatformUtils.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QErrorMessage>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace QtUtils
{

namespace
{

std::function<void(const std::string&)>& errorListener()
{
	static std::function<void(const std::string&)> listener;
	return listener;
}

std::function<void(int)>& prioritySetter()
{
	static std::function<void(int)> setter;
	return setter;
}

} // namespace

QString toQString(const std::string& s)
{
	return QString::fromUtf8(s.data(), (int)s.size());
}

std::string toStdString(const QString& s)
{
	const QByteArray bytes = s.toUtf8();
	return std::string(bytes.constData(), (size_t)bytes.size());
}

void setErrorListener(std::function<void(const std::string&)> listener)
{
	errorListener() = std::move(listener);
}

void showErrorMessage(const QString& message, QWidget* parent)
{
	if(errorListener())
		errorListener()(toStdString(message));
	QErrorMessage box(parent);
	box.setWindowTitle(QObject::tr("Error"));
	// showMessage shows the box at once; made modal first, it is modal from its first showing
	// (exec() would not make an already shown box modal).
	box.setWindowModality(Qt::ApplicationModal);
	// The box shows its text as markup; escaped, a path or exception text shows as it is.
	box.showMessage((QObject::tr("Error: ") + message).toHtmlEscaped());
	box.exec();
}

void showErrorMessage(const std::string& message, QWidget* parent)
{
	showErrorMessage(toQString(message), parent);
}

std::string urlEncode(const std::string& s)
{
	const QByteArray encoded = QUrl::toPercentEncoding(toQString(s), QByteArray(), QByteArray());
	return std::string(encoded.constData(), (size_t)encoded.size());
}

void emitModelDataChanged(QAbstractItemModel* model)
{
	// The index of the last cell is invalid for an empty model; dataChanged then names no cell.
	emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1), {});
}

void clearAndDeleteLayout(QWidget* widget)
{
	QLayout* layout = widget->layout();
	if(!layout)
		return;
	if(layout->count() > 0)
	{
		while(layout->count() > 0)
		{
			QLayoutItem* item = layout->takeAt(0);
			if(item->widget())
				item->widget()->deleteLater();
			delete item;
		}
		layout->invalidate();
	}
	delete layout;
}

void setProcessPriorityFromArgs(const ArgumentParser& args, QAbstractButton* button)
{
	bool lower = true;
	if(args.isArgPresent("--thread_priority"))
	{
		const std::string& value = args.getArgStringValue("--thread_priority", 0);
		if(value == "normal")
		{
			if(button)
				button->setChecked(false);
			return;
		}
		lower = value == "belownormal";
	}
	if(!lower)
		return;

	bool lowered = true;
	try
	{
		QtUtils::setProcessPriority(PlatformUtils::BelowNormal);
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{
		lowered = false; // the box then shows that the process still runs at normal priority
	}
	if(button)
		button->setChecked(lowered);
}

void setProcessPriority(int priority)
{
	if(prioritySetter())
		prioritySetter()(priority);
	else
		PlatformUtils::setProcessPriority(priority);
}

void setProcessPrioritySetter(std::function<void(int)> setter)
{
	prioritySetter() = std::move(setter);
}

namespace
{

bool isVisibleLabel(const QLabel* label)
{
	return label->isVisibleTo(label->window());
}

// The exact advance rounded up: a label lays itself out at the rounded-up width of its text, so
// a width rounded to nearest could be a pixel short and the columns would not line up.
int widestLine(const QFontMetricsF& metrics, const QString& text)
{
	int widest = 0;
	for(const QString& line : text.split('\n'))
		widest = std::max(widest, (int)std::ceil(metrics.horizontalAdvance(line)));
	return widest;
}

int maxWidthOf(const QList<QLabel*>& labels, bool visible_only)
{
	int widest = 0;
	for(const QLabel* label : labels)
		if(!visible_only || isVisibleLabel(label))
			widest = std::max(widest, widestLine(QFontMetricsF(label->font()), label->text()));
	return widest;
}

void setWidths(const QList<QLabel*>& labels, int width, bool visible_only)
{
	if(width <= 0)
		return;
	for(QLabel* label : labels)
		if(!visible_only || isVisibleLabel(label))
			label->setMinimumWidth(width);
}

} // namespace

QList<QLabel*> getFormLayoutLabels(QFormLayout* layout)
{
	QList<QLabel*> labels;
	for(int row = 0; row < layout->rowCount(); ++row)
		if(QLayoutItem* item = layout->itemAt(row, QFormLayout::LabelRole))
			if(QLabel* label = qobject_cast<QLabel*>(item->widget()))
				labels.append(label);
	return labels;
}

int maxTextLineWidth(const QList<QLabel*>& labels, const QString& text)
{
	if(labels.isEmpty())
		return 0;
	return widestLine(QFontMetricsF(labels.front()->font()), text);
}

int maxLabelWidth(const QList<QLabel*>& labels)
{
	return maxWidthOf(labels, true);
}

void equaliseLabelWidths(const QList<QLabel*>& labels)
{
	setWidths(labels, maxWidthOf(labels, true), true);
}

void equaliseAllLabelWidths(const QList<QLabel*>& labels)
{
	setWidths(labels, maxWidthOf(labels, false), false);
}

void setMinimumWidths(const QList<QLabel*>& labels, int width)
{
	setWidths(labels, width, true);
}

void setAllMinimumWidths(const QList<QLabel*>& labels, int width)
{
	setWidths(labels, width, false);
}

} // namespace QtUtils
