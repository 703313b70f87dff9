#include "qt/controls/QtUtils.h"

#include "core/ArgumentParser.h"
#include "core/PlatformUtils.h"

#include <QAbstractButton>
#include <QErrorMessage>
#include <QLayout>
#include <QUrl>
#include <QWidget>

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

void setBelowNormalPriority()
{
	if(prioritySetter())
		prioritySetter()(PlatformUtils::BelowNormal);
	else
		PlatformUtils::setProcessPriority(PlatformUtils::BelowNormal);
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
		setBelowNormalPriority();
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{
		lowered = false; // the box then shows that the process still runs at normal priority
	}
	if(button)
		button->setChecked(lowered);
}

void setProcessPrioritySetter(std::function<void(int)> setter)
{
	prioritySetter() = std::move(setter);
}

} // namespace QtUtils
