/*
 * Converts text between UTF-8 std::string and QString, and shows modal error boxes whose message
 * goes to one shared listener before the box opens.
 */
#include "qt/QtUtils.h"

#include <QMessageBox>

namespace QtUtils
{

namespace
{
// The function-local static is built on first use, so a listener can be set even during another
// file's static initialisation.
std::function<void(const std::string&)>& errorListener()
{
	static std::function<void(const std::string&)> listener;
	return listener;
}
} // namespace

void setErrorListener(std::function<void(const std::string&)> listener)
{
	errorListener() = std::move(listener);
}

void showErrorMessage(QWidget* parent, const QString& message)
{
	if(errorListener())
		errorListener()(message.toStdString());
	QMessageBox box(parent);
	box.setWindowTitle("Error");
	box.setIcon(QMessageBox::Warning);
	box.setTextFormat(Qt::PlainText); // a path or parser text is never markup
	box.setText("Error: " + message);
	box.setStandardButtons(QMessageBox::Ok);
	box.exec();
}

QString toQString(const std::string& s)
{
	return QString::fromUtf8(s.data(), (int)s.size());
}

std::string toStdString(const QString& s)
{
	const QByteArray bytes = s.toUtf8();
	// Passing the byte count keeps text after an embedded NUL.
	return std::string(bytes.constData(), (size_t)bytes.size());
}

} // namespace QtUtils
