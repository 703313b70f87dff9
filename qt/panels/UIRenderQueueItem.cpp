/*
 * Shows the held queue items in one form and writes edits back into all of them. setQueueItems
 * copies from the items to the widgets; the on_ slots, connected by name in setupUi, copy the
 * other way. Halt condition edits are also announced, seed and output path edits are not.
 */
#include "qt/panels/UIRenderQueueItem.h"

#include "qt/controls/QtUtils.h"

#include "core/FileUtils.h"
#include "scene_io/RenderQueue.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace
{

// Towards zero, then held within the box's range.
void showValue(QSpinBox* spin, double value)
{
	// Unblocked, the box's slot would write the shown number into every held item: 12.7 would
	// become 12.
	const QSignalBlocker blocker(spin);
	const double t = std::trunc(value);
	// The clamp is done in double, before the cast, because converting a value such as 5e9 to int
	// is undefined.
	spin->setValue(static_cast<int>(std::clamp(t, static_cast<double>(spin->minimum()), static_cast<double>(spin->maximum()))));
}

} // namespace

UIRenderQueueItem::UIRenderQueueItem(QWidget* parent, const std::vector<RenderQueueItem*>& queue_items) : QWidget(parent), items(queue_items)
{
	setupUi(this);
	outputPath->mode = FileSelectWidget::SaveFile;
	outputPath->filter = "No extension";
	setQueueItems();
}

void UIRenderQueueItem::setQueueItems()
{
	if(items.empty())
		return;
	const QSignalBlocker blocker(this);
	const RenderQueueItem& first = *items.front();
	showValue(haltSppSpin, first.halt_spp);
	showValue(haltTimeSpin, first.halt_time);
	{
		// Otherwise the first item's seed would overwrite the seeds of the others.
		const QSignalBlocker seed_blocker(seedSpin);
		seedSpin->setValue(first.seed);
	}

	if(items.size() == 1)
	{
		outputPath->setFilename(QtUtils::toQString(first.output_path));
		// The path is locked while the item is rendering or paused.
		outputPath->setEnabled(first.status != RenderQueueItem::Status_Rendering && first.status != RenderQueueItem::Status_Paused);
		const QString scene = QtUtils::toQString(first.scene_path);
		sceneName->setText(scene);
		sceneName->setToolTip(scene);
		titleLabel->setText(QtUtils::toQString(FileUtils::getFilename(first.scene_path)));
	}
	else
	{
		sceneName->setEnabled(false);
		sceneName->setText("Multiple scenes selected");
		sceneName->setToolTip("Multiple scenes selected");
		// Differing paths are not filled in, so the first item's path is not passed off as common
		// to all.
		const bool same_output = std::all_of(items.begin(), items.end(), [&](const RenderQueueItem* item) { return item->output_path == first.output_path; });
		if(same_output)
			outputPath->setFilename(QtUtils::toQString(first.output_path));
		QStringList names;
		// At most four names are listed: five items give four names followed by "...".
		for(size_t i = 0; i < items.size() && i < 4; ++i)
			names << QtUtils::toQString(FileUtils::getFilename(items[i]->scene_path));
		titleLabel->setText(QString::number(items.size()) + " scenes: " + names.join(", ") + (items.size() > 4 ? "..." : ""));
	}
}

void UIRenderQueueItem::on_haltSppSpin_valueChanged(int value)
{
	for(RenderQueueItem* item : items)
		item->halt_spp = value;
	// Sent after the loop, so listeners find all held items already updated.
	emit haltConditionsChanged(items);
}

void UIRenderQueueItem::on_haltTimeSpin_valueChanged(int value)
{
	for(RenderQueueItem* item : items)
		item->halt_time = value;
	emit haltConditionsChanged(items);
}

void UIRenderQueueItem::on_seedSpin_valueChanged(int value)
{
	for(RenderQueueItem* item : items)
		item->seed = value;
}

void UIRenderQueueItem::on_outputPath_filenameChanged(QString& filename)
{
	const std::string path = QtUtils::toStdString(filename);
	for(RenderQueueItem* item : items)
		item->output_path = path;
}
