#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace QtUtils
{

// A modal box titled "Error" whose text is "Error: " + message. Every box shown is also handed
// to the error listener first (the main window logs it), so that no error is only on screen.
void showErrorMessage(QWidget* parent, const QString& message);
inline void showErrorMessage(QWidget* parent, const std::string& message) { showErrorMessage(parent, QString::fromStdString(message)); }

// Called with the message of every error box; one listener at a time (null: none).
void setErrorListener(std::function<void(const std::string&)> listener);

QString toQString(const std::string& s);
std::string toStdString(const QString& s);

} // namespace QtUtils
