#pragma once

// Free functions every GUI class uses: UTF-8 conversion, the modal error box, URL encoding,
// emptying a layout, the process priority from the command line, and the label widths of forms.

#include <QList>
#include <QString>

#include <functional>
#include <string>

class ArgumentParser;
class QAbstractItemModel;
class QAbstractButton;
class QFormLayout;
class QLabel;
class QWidget;

namespace QtUtils
{

// The bytes as UTF-8, with their exact count: embedded NUL bytes stay.
QString toQString(const std::string& s);
// The UTF-8 bytes of the text, with their exact count.
std::string toStdString(const QString& s);

// A modal box titled "Error" whose text is "Error: " + message, shown literally (never as
// markup). Returns when the box has been closed. A new box each call, so its "show this message
// again" choice never hides a later error. The error listener hears every message first.
void showErrorMessage(const std::string& message, QWidget* parent);
void showErrorMessage(const QString& message, QWidget* parent);

// Called with the message of every error box (the main window logs it); one listener at a
// time, null for none.
void setErrorListener(std::function<void(const std::string&)> listener);

// Percent-encoding for a URL: the unreserved characters (letters, digits, "-._~") stay, every
// other byte of the UTF-8 form becomes "%" and two upper-case hex digits.
std::string urlEncode(const std::string& s);

// Tells the model's views that every cell may have changed (models that mirror data held
// elsewhere are refreshed this way). Nothing is announced for an empty model.
void emitModelDataChanged(QAbstractItemModel* model);

// Deletes the widget's layout (the widget can take a new one at once); its child widgets go
// with the next deferred deletions.
void clearAndDeleteLayout(QWidget* widget);

// "--thread_priority": absent or "belownormal" lowers the process priority and checks the
// button, "normal" leaves the priority alone and unchecks it, any other word does nothing.
// A failed priority change leaves the button unchecked. The button may be null.
void setProcessPriorityFromArgs(const ArgumentParser& args, QAbstractButton* button);

// Sets the priority of the whole process (a PlatformUtils::ProcessPriority) through the setter
// below. Throws PlatformUtils::PlatformUtilsExcep ("SetPriorityClass failed: ...").
void setProcessPriority(int priority);

// The call that changes the priority (PlatformUtils::setProcessPriority unless replaced, e.g.
// by a test that makes it fail); null restores it.
void setProcessPrioritySetter(std::function<void(int)> setter);

// Label widths of forms: the label texts are measured line by line (split at '\n') with
// QFontMetricsF::horizontalAdvance rounded up, as plain characters. "Visible" means shown, or
// shown once its window is: not hidden itself nor inside a hidden widget.

// The labels in the label column of the rows, in row order; rows without a QLabel there are skipped.
QList<QLabel*> getFormLayoutLabels(QFormLayout* layout);
// The widest line of `text` in the font of the first label; 0 for no labels.
int maxTextLineWidth(const QList<QLabel*>& labels, const QString& text);
// The widest line over the visible labels, each in its own font; 0 when none is visible.
int maxLabelWidth(const QList<QLabel*>& labels);
// Gives every visible label the widest visible label's width as its minimum (nothing if 0).
void equaliseLabelWidths(const QList<QLabel*>& labels);
// The same over all labels, visible or not.
void equaliseAllLabelWidths(const QList<QLabel*>& labels);
// Sets the minimum width of every visible label; nothing for a width of 0 or less.
void setMinimumWidths(const QList<QLabel*>& labels, int width);
// The same for every label, visible or not.
void setAllMinimumWidths(const QList<QLabel*>& labels, int width);

} // namespace QtUtils
