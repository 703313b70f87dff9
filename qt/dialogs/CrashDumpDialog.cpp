/*
 * Builds the crash report text around the dump's file name and the support address, and opens the
 * file browser at the dump when the second label's link is clicked. The path is copied at
 * construction, so the slot does not depend on the caller's dump object.
 */
#include "qt/dialogs/CrashDumpDialog.h"

#include "qt/dialogs/ProductInfo.h"
#include "qt/controls/QtUtils.h"

#include "core/PlatformUtils.h"

#include <QFileInfo>

CrashDumpDialog::CrashDumpDialog(QWidget* parent, const CrashDumpInfo& dump)
:	QDialog(parent),
	crash_dump_path(dump.path),
	crash_dump_created_time(dump.created_time)
{
	setupUi(this);

	const QString email = SUPPORT_EMAIL;
	// Only the file name is shown, not the folders above it. It is escaped because a name may hold
	// '&' or '<', which would otherwise be read as markup.
	label->setText(
		"<html><head/><body><p>Veltra crashed the last time it ran.</p>\n"
		"<p>To help us fix the bug, please send us the Veltra scene that crashed, packed into a .PVLS file.</p><br/>"
		"<p>You can do this by opening the scene in Veltra then selecting the menu option <i>File&nbsp;&gt;&nbsp;Save&nbsp;Scene&nbsp;As</i> "
		"and then selecting <i>Packed Veltra Scene</i> as the file type.</p> <br/>"
		"<p>Please also attach the most recently created .dmp file (" + QFileInfo(QtUtils::toQString(crash_dump_path)).fileName().toHtmlEscaped() + ").</p> <br/>"
		"<p>Please email both files to <a href=\"mailto:" + email + "?subject=Crash%20Dump%20Report\">"
		"<span style=\" text-decoration: underline; color:#0000ff;\">" + email + "</span></a>.</p></body></html>");
	// The "#" target leads nowhere; it only makes the text clickable, and the slot below does the
	// work.
	linkLabel->setText("<p><a href=\"#\">Click here to show the location of the .dmp report in explorer.</a></p>");
}

void CrashDumpDialog::on_linkLabel_linkActivated(QString /*link*/)
{
	try
	{
		PlatformUtils::openFileBrowserWindowAtLocation(crash_dump_path);
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		// An exception must not leave a slot that Qt calls, so a failure ends in a message box.
		QtUtils::showErrorMessage(std::string(e.what()), nullptr);
	}
}
