#pragma once

#include "core/CrashDump.h"

#include <QDialog>
#include <QString>

#include "ui_CrashDumpDialog.h"

#include <cstdint>
#include <string>

// Shown once after the program finds a crash dump from an earlier run: asks the user to send the
// dump and the packed scene to support, and shows the dump in the file browser.
class CrashDumpDialog : public QDialog, public Ui_CrashDumpDialog
{
	Q_OBJECT
public:
	CrashDumpDialog(QWidget* parent, const CrashDumpInfo& dump);

	std::string crash_dump_path; // UTF-8
	uint64_t crash_dump_created_time;

private slots:
	void on_linkLabel_linkActivated(QString link);
};
