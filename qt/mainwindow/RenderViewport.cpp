/*
 * Shows the rendered picture, the logo or the click-to-start prompt by switching one graphics view
 * between three scenes, and keeps the zoom and channel controls in step with it. Rendered pixels
 * enter through setImageFromBuffer, which copies them into a QImage and on to the pixmap item of
 * the image scene. The pixmap items exist only once initScenes has run, so methods that may be
 * called earlier test them for null. Zoom requests from the view go through the slider, whose
 * handler scales the view and updates the combo box. The overlay picture takes two calls:
 * setCompositingImage loads it and setCompositingOpacity builds what is shown.
 */
#include "qt/mainwindow/RenderViewport.h"

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/mainwindow/MovementControlButtons.h"
#include "qt/mainwindow/VeltraGraphicsView.h"

#include "render/drivers/GlobalLibrary.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace
{

const char* const GREY_FRAME = ".QFrame{ border: 0px solid white;\nbackground: rgba(60,60,60, 255);\n}\n.QLabel{\nbackground: none;\ncolor: white;\nfont-weight: bold;\n}";
const char* const RED_FRAME = ".QFrame{\nborder: 0px solid white;\nbackground: rgba(150,60,60, 255);\n}\n.QLabel{\nbackground: none;\ncolor: white;\nfont-weight: bold;\n}";

// A hidden frame at (30, 30) over the image area.
CentralInfoFrame* makeInfoFrame(QWidget* parent, const char* style_sheet, const char* name)
{
	CentralInfoFrame* frame = new CentralInfoFrame(parent);
	frame->setObjectName(name);
	frame->setStyleSheet(style_sheet);
	frame->move(30, 30);
	return frame;
}

// Indexed by slider value + 8, so slider 0 is entry 8, which is 100%. The combo box runs the other
// way: its index is 8 minus the slider value.
const double zoom_percents[17] = { 12.5, 14.2, 16.6, 20, 25, 33.3, 50, 66, 100, 140, 200, 300, 400, 500, 600, 700, 800 };

} // namespace

double RenderViewport::zoomPercent(int slider_value)
{
	// The clamp keeps the index within the 17 entries: 2 gives entry 10 (200%), while 9 is held at
	// 8 and gives 800%.
	return zoom_percents[std::min(8, std::max(-8, slider_value)) + 8];
}

RenderViewport::RenderViewport(QWidget* parent)
:	QWidget(parent), logo_text_item(nullptr), image_item(nullptr), background_item(nullptr), compositing_item(nullptr), crosshair_group(nullptr),
	scene_nodes(nullptr)
{
	// The scenes are children of this widget, so Qt deletes them with it.
	image_scene = new QGraphicsScene(this);
	logo_scene = new QGraphicsScene(this);
	start_scene = new QGraphicsScene(this);

	setupUi(this);
	zoomCombo->setCurrentIndex(0);
	// The channel box belongs to the movable buttons widget; this pointer is a shortcut to it and
	// can be set only after setupUi has created the widgets.
	renderChannelComboBox = movableControlButtonsGraphicsView->renderChannelComboBox;
	movableControlButtonsGraphicsView->previewSceneLabel->hide();
	movableControlButtonsGraphicsView->previewSceneComboBox->hide();

	connect(graphicsView, &VeltraGraphicsView::setViewZoom, this, &RenderViewport::setViewZoom);
	connect(graphicsView, &VeltraGraphicsView::viewZoomed, this, &RenderViewport::onViewZoomed);

	updating_image_frame = makeInfoFrame(leftFrame, GREY_FRAME, "updating_image_frame");
	error_info_frame = makeInfoFrame(leftFrame, RED_FRAME, "error_info_frame");
	info_frame = makeInfoFrame(leftFrame, GREY_FRAME, "info_frame");

	// A slider signals only a changed value, so it is moved to 1 and back to make the final 0 run
	// its handler, which sets the view to 100% and moves the combo box from index 0 to index 8.
	zoomSlider->setValue(1);
	zoomSlider->setValue(0);

	connect(graphicsView, &VeltraGraphicsView::selectPrevRenderChannel, this, &RenderViewport::selectPrevRenderChannelSlot);
	connect(graphicsView, &VeltraGraphicsView::selectNextRenderChannel, this, &RenderViewport::selectNextRenderChannelSlot);
	connect(graphicsView, &VeltraGraphicsView::selectRenderChannelWithIndex, this, &RenderViewport::selectRenderChannelWithIndexSlot);
}

void RenderViewport::initScenes(CurrentSceneNodes* nodes, const std::string& program_dir)
{
	scene_nodes = nodes;
	logo_scene->setBackgroundBrush(Qt::black);
	QGraphicsPixmapItem* logo = logo_scene->addPixmap(QPixmap(":/veltra/resources/veltra_renderer_logo.png").scaledToWidth(100, Qt::SmoothTransformation));
	logo->setPos(40, 48);
	logo_text_item = logo_scene->addText("");
	logo_text_item->setHtml("<b>" + QString::fromStdString(getProductNameAndVersion()).toHtmlEscaped() + "</b><br/>");
	logo_text_item->setDefaultTextColor(Qt::white);
	logo_text_item->setPos(163, 148);

	image_scene->setBackgroundBrush(QColor(20, 20, 20));
	// Items of equal depth are painted in the order they were added, so the overlay lies above the
	// render and the crosshair, added below, above both.
	background_item = image_scene->addPixmap(QPixmap());
	image_item = image_scene->addPixmap(QPixmap());
	compositing_item = image_scene->addPixmap(QPixmap());

	// The crosshair is two wide dark lines with two thinner, shorter light ones over them, which
	// leaves a dark rim that keeps it visible on bright and dark pictures. The order in the list
	// matters: the loop gives the dark pen to the first two.
	const QPen dark(QColor(40, 40, 40, 255), 3), light(QColor(230, 230, 230, 255), 2);
	QList<QGraphicsItem*> lines;
	lines << new QGraphicsLineItem(-11, 0, 11, 0) << new QGraphicsLineItem(0, -11, 0, 11) << new QGraphicsLineItem(-10, 0, 10, 0)
		  << new QGraphicsLineItem(0, -10, 0, 10);
	for(int i = 0; i < 4; ++i)
		static_cast<QGraphicsLineItem*>(lines[i])->setPen(i < 2 ? dark : light);
	crosshair_group = image_scene->createItemGroup(lines);
	crosshair_group->hide();

	graphicsView->setScene(logo_scene);
	graphicsView->setFocusPolicy(Qt::StrongFocus);
	graphicsView->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

	start_scene->setBackgroundBrush(Qt::black);
	start_scene->addPixmap(QPixmap(":/veltra/resources/default/render.png"))->setPos(0, 0);
	QGraphicsTextItem* prompt = start_scene->addText(tr("Click to start rendering"));
	prompt->setDefaultTextColor(Qt::white);
	prompt->setPos(30, -6);
	prompt->setScale(1.6);
	graphicsView->setAcceptDrops(true);
	(void)program_dir;
}

// Copies the tone-mapped pixels into the shown picture. A buffer that is empty or has neither 3
// nor 4 bytes per pixel is ignored, and so is a call before initScenes; the previous picture then
// stays.
void RenderViewport::setImageFromBuffer(const Veltra::UInt8Buffer& buffer)
{
	const Bitmap& bitmap = buffer.image;
	const int w = (int)bitmap.getWidth();
	const int h = (int)bitmap.getHeight();
	const size_t bpp = bitmap.getBytesPP();
	if(w <= 0 || h <= 0 || (bpp != 3 && bpp != 4) || !image_item)
		return;
	// The QImage is kept between updates and allocated again only when the size changes; after
	// clearImages its size is 0 x 0, so the next buffer allocates it.
	if(image.width() != w || image.height() != h)
		image = QImage(w, h, QImage::Format_RGB32);
	for(int y = 0; y < h; ++y)
	{
		QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
		const uint8_t* src = bitmap.getPixel(0, (size_t)y);
		// The source pointer steps by bpp, so a fourth byte is skipped, and qRgb makes each pixel
		// opaque.
		for(int x = 0; x < w; ++x, src += bpp)
			row[x] = qRgb(src[0], src[1], src[2]);
	}
	image_item->setPixmap(QPixmap::fromImage(image));
	image_samples_per_pixel = buffer.samples_per_pixel;
	// One scene unit is one image pixel, so scene coordinates serve directly as pixel positions.
	image_scene->setSceneRect(0, 0, w, h);
	crosshair_group->setPos(w / 2.0, h / 2.0);
	graphicsView->setHasImage(true);
}

QImage RenderViewport::getCompositedImage() const
{
	QImage composited(image.size(), QImage::Format_ARGB32);
	for(int y = 0; y < composited.height(); ++y)
	{
		QRgb* row = reinterpret_cast<QRgb*>(composited.scanLine(y));
		// Bit 3 of x ^ y changes every eight pixels along either axis, giving 8 x 8 tiles: (3, 3)
		// is light, (8, 3) dark and (8, 8) light again.
		for(int x = 0; x < composited.width(); ++x)
			row[x] = ((x ^ y) & 8) ? 0xFF646464u : 0xFF969696u;
	}
	QPainter painter(&composited);
	painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
	painter.drawImage(0, 0, image);
	painter.end();
	return composited;
}

void RenderViewport::clearImages()
{
	if(image_item)
		image_item->setPixmap(QPixmap());
	image = QImage();
	image_samples_per_pixel = 0;
	graphicsView->setHasImage(false);
}

// Tells whether a rendered picture is held, not whether it is on view: it stays true while the
// logo or start scene is shown, until clearImages empties the pixmap.
bool RenderViewport::hasImage() const
{
	return image_item && image_item->pixmap().width() > 0;
}

// Only switches scenes; the view's has-image flag, which the other two scenes clear, is set by
// setImageFromBuffer.
void RenderViewport::showImageScene()
{
	if(graphicsView->scene() != image_scene)
		graphicsView->setScene(image_scene);
}

void RenderViewport::showLogoScene()
{
	if(graphicsView->scene() != logo_scene)
		graphicsView->setScene(logo_scene);
	graphicsView->setHasImage(false);
}

void RenderViewport::showClickToStartScene()
{
	if(graphicsView->scene() != start_scene)
		graphicsView->setScene(start_scene);
	graphicsView->setHasImage(false);
}

bool RenderViewport::showsStartScene() const
{
	return graphicsView->scene() == start_scene;
}

// Rebuilds the channel box from the render settings, giving each entry its channel code as item
// data. With null settings the box ends up empty; with a null root the mask entries are left out.
void RenderViewport::updateRenderChannelList(const Veltra::SceneNodeRenderSettings* rs, Veltra::SceneNodeRoot* root)
{
	const QString previous = renderChannelComboBox->currentText();
	// Clearing and refilling would otherwise signal several passing selections. Listeners hear
	// nothing of the final one either, so a caller must read currentRenderChannelCode if the
	// choice may have changed.
	const bool blocked = renderChannelComboBox->blockSignals(true);
	renderChannelComboBox->clear();
	if(rs)
	{
		// Denoising lists normals and albedo even when their own switches are off, except when a
		// light map is baked (an object UID of 0 or more).
		const bool denoising_channels = rs->optimise_for_denoising.value && rs->light_map_baking_ob_uid.value < 0;
		const struct { bool on; const char* name; int code; } channels[] = {
			{ rs->main_beauty_channel.value, "beauty", 0 }, { rs->normals_channel.value || denoising_channels, "normals", 10 },
			{ rs->normals_pre_bump_channel.value, "normals pre-bump", 11 }, { rs->position_channel.value, "position", 13 },
			{ rs->depth_channel.value, "depth", 12 }, { rs->material_id_channel.value, "material id", 14 },
			{ rs->object_id_channel.value, "object id", 15 }, { rs->albedo_channel.value || denoising_channels, "albedo", 16 },
			{ rs->foreground_channel.value, "foreground", 1 }, { rs->direct_lighting_channel.value, "direct lighting", 3000000 },
			{ rs->indirect_lighting_channel.value, "indirect lighting", 3000001 },
			{ rs->specular_reflection_lighting_channel.value, "specular reflection", 3000002 },
			{ rs->refraction_lighting_channel.value, "refraction", 3000003 }, { rs->transmission_lighting_channel.value, "transmission", 3000004 },
			{ rs->emission_lighting_channel.value, "emission", 3000005 },
			{ rs->participating_media_lighting_channel.value, "participating media", 3000006 }, { rs->sss_lighting_channel.value, "SSS", 3000007 },
			{ rs->far_field_receiver.value || rs->receiver_quad.value, "Receiver", 4000000 }, { rs->spectral_output.value, "Spectral", 5000000 },
		};
		for(const auto& c : channels)
			if(c.on)
				renderChannelComboBox->addItem(c.name, c.code);
		if(root && rs->material_masks.value)
		{
			const Veltra::Vector<Veltra::String> names = root->getMaterialMaskNames();
			// Unnamed masks are skipped but still use up their number, so the code stays tied to
			// the mask's index: names "a", "", "b" give 1000000 and 1000002.
			for(size_t i = 0; i < names.size(); ++i)
				if(!names[i].empty())
					renderChannelComboBox->addItem(QString::fromStdString("material mask " + names[i].str()), (int)(1000000 + i));
		}
		if(root && rs->object_masks.value)
		{
			const Veltra::Vector<Veltra::String> names = root->getObjectMaskNames();
			for(size_t i = 0; i < names.size(); ++i)
				if(!names[i].empty())
					renderChannelComboBox->addItem(QString::fromStdString("object mask " + names[i].str()), (int)(2000000 + i));
		}
	}
	// The choice is restored by its text, since positions shift when channels come or go. If the
	// channel is gone, the first entry remains selected, because Qt selects the first item added
	// to an empty box.
	const int index = renderChannelComboBox->findText(previous);
	if(index >= 0)
		renderChannelComboBox->setCurrentIndex(index);
	renderChannelComboBox->blockSignals(blocked);
}

int RenderViewport::currentRenderChannelCode() const
{
	// An empty box yields 0, the same code as the beauty channel.
	return renderChannelComboBox->currentIndex() >= 0 ? renderChannelComboBox->currentData().toInt() : 0;
}

void RenderViewport::setZoomControlsEnabled(bool enabled)
{
	zoomSlider->setEnabled(enabled);
	zoomCombo->setEnabled(enabled);
	zoomLabel->setEnabled(enabled);
	ResetZoomButton->setEnabled(enabled);
}

void RenderViewport::setStatusText(const QString& text)
{
	if(statusText->text() != text)
		statusText->setText(text);
}

void RenderViewport::setTimeLeftText(const QString& text)
{
	timeLeftLabel->setText(text);
	// The label appears only beside a visible progress bar, so show the bar before calling this;
	// the text is stored either way.
	timeLeftLabel->setVisible(!text.isEmpty() && progressBar->isVisible());
}

void RenderViewport::centreView()
{
	// The visible area's centre: the view widget also holds the scroll bars, and its own centre
	// would move the picture by half a scroll bar on every zoom step.
	QWidget* area = graphicsView->viewport();
	graphicsView->centerOn(graphicsView->mapToScene(area->width() / 2, area->height() / 2));
}

void RenderViewport::on_zoomSlider_valueChanged(int value)
{
	// Centring comes before scaling. The combo box is then updated with its signals blocked, or
	// its handler would apply the same zoom again. Value 2 sets a factor of 2.0 and selects combo
	// index 6.
	centreView();
	graphicsView->setZoomFactor(zoomPercent(value) * 0.01);
	const bool blocked = zoomCombo->blockSignals(true);
	zoomCombo->setCurrentIndex(8 - value);
	zoomCombo->blockSignals(blocked);
}

void RenderViewport::on_zoomCombo_currentIndexChanged(int index)
{
	// Qt reports -1 when the box has no selection, which is no zoom step. Otherwise this mirrors
	// the slider's handler: index 3 is slider value 5, a factor of 5.0.
	if(index < 0)
		return;
	centreView();
	graphicsView->setZoomFactor(zoomPercent(8 - index) * 0.01);
	const bool blocked = zoomSlider->blockSignals(true);
	zoomSlider->setValue(8 - index);
	zoomSlider->blockSignals(blocked);
}

void RenderViewport::on_ResetZoomButton_clicked()
{
	graphicsView->resetZoom();
}

// Takes a slider step, not a scale factor. A disabled slider, as setZoomControlsEnabled(false)
// leaves it, makes the view's zoom requests have no effect here.
void RenderViewport::setViewZoom(int factor)
{
	if(zoomSlider->isEnabled())
		zoomSlider->setValue(factor);
}

void RenderViewport::onViewZoomed(int delta)
{
	// Moves relative to the current step; the slider holds the sum within its own range, and at
	// the end of that range nothing changes and no handler runs.
	if(zoomSlider->isEnabled())
		zoomSlider->setValue(zoomSlider->value() + delta);
}

void RenderViewport::selectPrevRenderChannelSlot()
{
	const int n = renderChannelComboBox->count();
	// Adding n keeps the left side of % from going negative: with 5 channels, index 0 gives (0 - 1
	// + 5) % 5 = 4, the last one.
	if(n > 0)
		renderChannelComboBox->setCurrentIndex((renderChannelComboBox->currentIndex() - 1 + n) % n);
}

void RenderViewport::selectNextRenderChannelSlot()
{
	const int n = renderChannelComboBox->count();
	if(n > 0)
		renderChannelComboBox->setCurrentIndex((renderChannelComboBox->currentIndex() + 1) % n);
}

void RenderViewport::selectRenderChannelWithIndexSlot(int index)
{
	// The index counts the entries now listed and is not a channel code. Out-of-range values are
	// dropped, since Qt would take them as a request to clear the selection.
	if(index >= 0 && index < renderChannelComboBox->count())
		renderChannelComboBox->setCurrentIndex(index);
}

void RenderViewport::fillPreviewSceneList(MaterialPreviewManager* manager)
{
	QComboBox* box = movableControlButtonsGraphicsView->previewSceneComboBox;
	// Filled once: later calls find entries and return, so names are not added twice. Signals are
	// blocked so that adding the first name does not count as a user's choice.
	if(!manager || box->count() > 0)
		return;
	const bool blocked = box->blockSignals(true);
	for(const Reference<MaterialPreviewScene>& scene : manager->getPreviewScenes())
		box->addItem(QString::fromStdString(scene->name.str()));
	box->blockSignals(blocked);
}

// Gives the view its own copy of the render regions, so it must be called again after the
// settings' regions change. Without scene nodes or settings the view keeps the regions it had.
void RenderViewport::updateRenderRegions()
{
	if(!scene_nodes || !scene_nodes->renderSettings)
		return;
	const Reference<Veltra::SceneNodeRenderSettings> rs = scene_nodes->renderSettings;
	graphicsView->render_regions.assign(rs->render_regions.begin(), rs->render_regions.end());
}

void RenderViewport::setCompositingImage(const QString& path)
{
	// Only the source is loaded here; a new picture becomes visible with the next
	// setCompositingOpacity call.
	compositing_source_image = QImage(path);
	// No picture at all (the path was cleared) takes the overlay away; a picture that failed to
	// load leaves it as it was (see setCompositingOpacity).
	if(path.isEmpty() && compositing_item)
	{
		compositing_image = QImage();
		compositing_item->setPixmap(QPixmap());
		compositing_item->setScale(1.0);
	}
}

void RenderViewport::setCompositingOpacity(double opacity)
{
	// A picture that failed to load has no width to scale the overlay by.
	if(!compositing_item || compositing_source_image.isNull())
		return;
	// Truncated first: out-of-range opacities (negative ones too) show the overlay opaque.
	const double a = std::trunc(opacity * 255);
	// An opacity of 0.5 gives 127.5, truncated to 127; 1.5 gives 382, which is out of range and
	// becomes 255.
	const uint32_t alpha = a >= 0 && a <= 255 ? (uint32_t)a : 255;
	// Indexed, grey and 64-bit pictures are read as 32-bit pixels after conversion.
	const QImage source = compositing_source_image.convertToFormat(QImage::Format_ARGB32);
	// The result goes into a separate image and the source is left as loaded, so the opacity can
	// be changed repeatedly without reading the file again.
	compositing_image = QImage(source.width(), source.height(), QImage::Format_ARGB32);
	for(int y = 0; y < source.height(); ++y)
	{
		const QRgb* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
		QRgb* dst = reinterpret_cast<QRgb*>(compositing_image.scanLine(y));
		// The opacity replaces the picture's own alpha instead of multiplying it: with alpha 127,
		// pixel 0x80102030 becomes 0x7F102030.
		for(int x = 0; x < source.width(); ++x)
			dst[x] = (src[x] & 0x00FFFFFFu) | alpha << 24;
	}
	compositing_item->setPixmap(QPixmap::fromImage(compositing_image, Qt::NoFormatConversion));
	// Fits the overlay to the render's width at the time of this call and keeps its proportions: a
	// 960 pixel wide picture over a 1920 pixel wide render is scaled by 2. Without a render it is
	// shown at its own size.
	compositing_item->setScale(image.width() >= 1 ? (float)image.width() / (float)compositing_image.width() : 1.0f);
	compositing_item->setTransformationMode(Qt::SmoothTransformation);
}
