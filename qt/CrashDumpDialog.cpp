#include "qt/CrashDumpDialog.h"

#include "qt/SupportAddress.h"
#include "qt/controls/QtUtils.h"

#include "core/PlatformUtils.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

CrashDumpDialog::CrashDumpDialog(QWidget* parent, const CrashDumpInfo& dump)
:	QDialog(parent),
	crash_dump_path(dump.path),
	crash_dump_created_time(dump.created_time)
{
	if(objectName().isEmpty())
		setObjectName("CrashDumpDialog");
	resize(477, 130);
	setWindowTitle("Veltra crashed the last time it ran");

	verticalLayout = new QVBoxLayout(this);
	verticalLayout->setObjectName("verticalLayout");

	label = new QLabel(this);
	label->setObjectName("label");
	label->setTextFormat(Qt::RichText);
	label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
	label->setWordWrap(true);
	label->setOpenExternalLinks(true);
	verticalLayout->addWidget(label);

	linkLabel = new QLabel(this);
	linkLabel->setObjectName("linkLabel");
	linkLabel->setTextFormat(Qt::RichText);
	linkLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
	linkLabel->setWordWrap(true);
	linkLabel->setOpenExternalLinks(false);
	verticalLayout->addWidget(linkLabel);

	buttonBox = new QDialogButtonBox(this);
	buttonBox->setObjectName("buttonBox");
	buttonBox->setOrientation(Qt::Horizontal);
	buttonBox->setStandardButtons(QDialogButtonBox::Close);
	verticalLayout->addWidget(buttonBox);

	connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
	connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
	QMetaObject::connectSlotsByName(this);

	const QString email = SUPPORT_EMAIL;
	label->setText(
		"<html><head/><body><p>Veltra crashed the last time it ran.</p>\n"
		"<p>To help us fix the bug, please send us the Veltra scene that crashed, packed into a .PVLS file.</p><br/>"
		"<p>You can do this by opening the scene in Veltra then selecting the menu option <i>File&nbsp;&gt;&nbsp;Save&nbsp;Scene&nbsp;As</i> "
		"and then selecting <i>Packed Veltra Scene</i> as the file type.</p> <br/>"
		"<p>Please also attach the most recently created .dmp file (" + QFileInfo(QtUtils::toQString(crash_dump_path)).fileName().toHtmlEscaped() + ").</p> <br/>"
		"<p>Please email both files to <a href=\"mailto:" + email + "?subject=Crash%20Dump%20Report\">"
		"<span style=\" text-decoration: underline; color:#0000ff;\">" + email + "</span></a>.</p></body></html>");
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
		QtUtils::showErrorMessage(std::string(e.what()), nullptr);
	}
}
