/*
 * Lays out the render view and swaps its graphics view between three scenes that live as long as
 * the widget. A new frame goes into the one pixmap item of the image scene; showing that scene is
 * a separate call, so the picture can be filled or emptied while another scene is on view. The
 * channel chooser and channel_codes are rebuilt together, because a chooser index is used to look
 * up the code.
 */
#include "qt/RenderViewport.h"

#include "qt/VeltraGraphicsView.h"

#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace
{

// The label is a child of the view and in no layout, so it floats over the picture at a fixed
// place. It starts hidden; showFrameWithText gives it text and size.
QLabel* makeOverlay(QWidget* parent, const char* name, const char* style)
{
	QLabel* label = new QLabel(parent);
	label->setObjectName(name);
	label->setTextFormat(Qt::PlainText);
	label->setStyleSheet(style);
	label->move(8, 8);
	label->hide();
	return label;
}

} // namespace

RenderViewport::RenderViewport(QWidget* parent)
:	QWidget(parent)
{
	QVBoxLayout* layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(2);

	QHBoxLayout* top = new QHBoxLayout();
	renderChannelComboBox = new QComboBox(this);
	renderChannelComboBox->setObjectName("renderChannelComboBox");
	renderChannelComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
	zoomLabel = new QLabel(tr("Zoom:"), this);
	zoomSlider = new QSlider(Qt::Horizontal, this);
	zoomSlider->setObjectName("zoomSlider");
	zoomSlider->setRange(-100, 100);
	zoomSlider->setMaximumWidth(160);
	zoomCombo = new QComboBox(this);
	zoomCombo->setObjectName("zoomCombo");
	zoomCombo->addItems({ "25%", "50%", "100%", "200%", "400%" });
	// Index 2 is "100%". The slider starts at its default value 0, the middle of its range.
	zoomCombo->setCurrentIndex(2);
	ResetZoomButton = new QPushButton(tr("1:1"), this);
	ResetZoomButton->setObjectName("ResetZoomButton");
	top->addWidget(renderChannelComboBox);
	top->addStretch(1);
	top->addWidget(zoomLabel);
	top->addWidget(zoomSlider);
	top->addWidget(zoomCombo);
	top->addWidget(ResetZoomButton);
	layout->addLayout(top);

	graphicsView = new VeltraGraphicsView(this);
	layout->addWidget(graphicsView, 1);

	image_scene = new QGraphicsScene(this);
	// The item is made once with an empty pixmap and reused for later frames, so image_item can be
	// used before a frame has arrived. hasImage therefore tests the pixmap's width, not the
	// pointer.
	image_item = image_scene->addPixmap(QPixmap());
	logo_scene = new QGraphicsScene(this);
	QGraphicsSimpleTextItem* logo = logo_scene->addSimpleText("Veltra Renderer");
	logo->setBrush(QColor(200, 200, 200));
	QFont logo_font = logo->font();
	logo_font.setPointSize(28);
	logo->setFont(logo_font);
	click_to_start_scene = new QGraphicsScene(this);
	QGraphicsSimpleTextItem* prompt = click_to_start_scene->addSimpleText(tr("Click Render to start rendering."));
	prompt->setBrush(QColor(200, 200, 200));
	graphicsView->setScene(logo_scene);

	QHBoxLayout* bottom = new QHBoxLayout();
	statusLabel = new QLabel(this);
	statusLabel->setObjectName("statusLabel");
	statusLabel->setTextFormat(Qt::PlainText); // scene paths and renderer texts are never markup
	statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
	// With the Ignored policy the text's width does not count in the layout. A long scene path
	// would otherwise raise the minimum width of the whole viewport.
	statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	progressBar = new QProgressBar(this);
	progressBar->setObjectName("progressBar");
	progressBar->setRange(0, 100);
	progressBar->setMaximumWidth(200);
	progressBar->hide();
	timeLeftLabel = new QLabel(this);
	timeLeftLabel->setObjectName("timeLeftLabel");
	timeLeftLabel->setTextFormat(Qt::PlainText);
	timeLeftLabel->hide();
	cancelSceneBuilding = new QPushButton(tr("Cancel"), this);
	cancelSceneBuilding->setObjectName("cancelSceneBuilding");
	cancelSceneBuilding->hide();
	bottom->addWidget(statusLabel, 1);
	bottom->addWidget(progressBar);
	bottom->addWidget(timeLeftLabel);
	bottom->addWidget(cancelSceneBuilding);
	layout->addLayout(bottom);

	updating_image_frame = makeOverlay(graphicsView, "updating_image_frame", "background: rgba(0,0,0,160); color: white; padding: 4px;");
	info_frame = makeOverlay(graphicsView, "info_frame", "background: rgba(0,0,0,160); color: white; padding: 4px;");
	error_info_frame = new QFrame(graphicsView);
	error_info_frame->setObjectName("error_info_frame");
	error_info_frame->setStyleSheet("background: rgba(160,0,0,200); color: white;");
	QVBoxLayout* error_layout = new QVBoxLayout(error_info_frame);
	error_info_label_1 = new QLabel(error_info_frame);
	error_info_label_2 = new QLabel(error_info_frame);
	error_info_label_1->setTextFormat(Qt::PlainText);
	error_info_label_2->setTextFormat(Qt::PlainText);
	error_layout->addWidget(error_info_label_1);
	error_layout->addWidget(error_info_label_2);
	// Starts lower than the two text overlays at y = 8, which leaves room for a short one above
	// it.
	error_info_frame->move(8, 40);
	error_info_frame->hide();
}

void RenderViewport::setImageFromBuffer(const Veltra::UInt8Buffer& buffer)
{
	const Bitmap& bitmap = buffer.image;
	const int w = (int)bitmap.getWidth();
	const int h = (int)bitmap.getHeight();
	const size_t bpp = bitmap.getBytesPP();
	// An empty frame, or one with a pixel size other than 3 or 4 bytes, is ignored: the former
	// picture and the view's image state stay as they were.
	if(w <= 0 || h <= 0 || (bpp != 3 && bpp != 4))
		return;
	QImage image(w, h, QImage::Format_RGB32);
	for(int y = 0; y < h; ++y)
	{
		QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
		// The source address is fetched anew for each row, so only the pixels within a row need to
		// be contiguous.
		const uint8_t* src = bitmap.getPixel(0, (size_t)y);
		// qRgb sets alpha to 255 and a fourth source byte is stepped over unread. The bytes 255,
		// 128, 0 become 0xFFFF8000 with either pixel size.
		for(int x = 0; x < w; ++x, src += bpp)
			row[x] = qRgb(src[0], src[1], src[2]);
	}
	image_item->setPixmap(QPixmap::fromImage(image));
	// A scene's automatic rectangle grows but never shrinks, so a smaller frame after a larger one
	// needs its size set here.
	image_scene->setSceneRect(0, 0, w, h);
	graphicsView->setHasImage(true);
}

void RenderViewport::clearImages()
{
	// The scene on view and the scene rectangle are left alone; the caller chooses what to show
	// next.
	image_item->setPixmap(QPixmap());
	graphicsView->setHasImage(false);
}

bool RenderViewport::hasImage() const
{
	return image_item->pixmap().width() > 0;
}

void RenderViewport::showImageScene()
{
	if(graphicsView->scene() != image_scene)
		graphicsView->setScene(image_scene);
}

void RenderViewport::showLogoScene()
{
	if(graphicsView->scene() != logo_scene)
		graphicsView->setScene(logo_scene);
}

void RenderViewport::showClickToStartScene()
{
	if(graphicsView->scene() != click_to_start_scene)
		graphicsView->setScene(click_to_start_scene);
}

void RenderViewport::updateRenderChannelList(const Veltra::SceneNodeRenderSettings* rs)
{
	// The choice is carried over by name because indices shift. With beauty, normals and albedo
	// listed and albedo chosen at index 2, turning depth on puts depth at 2 and albedo at 3, where
	// findText finds it again.
	const QString previous = renderChannelComboBox->currentText();
	// Clearing and refilling would emit index changes while the list is half built. The final
	// choice is not signalled either, so after a rebuild that falls back to beauty the caller has
	// to read the current code itself.
	const bool blocked = renderChannelComboBox->blockSignals(true);
	renderChannelComboBox->clear();
	channel_codes.clear();
	// Both lists grow only through this lambda, which keeps them equal in length and order.
	const auto add = [&](const char* name, int code) {
		renderChannelComboBox->addItem(name);
		channel_codes.push_back(code);
	};
	add("beauty", 0);
	if(rs)
	{
		// The rows refer to the options inside rs without copying them, and their order is the
		// order in the chooser.
		const struct { const Veltra::OptionalBool& on; const char* name; int code; } channels[] = {
			{ rs->foreground_channel, "foreground", 1 }, { rs->normals_channel, "normals", 10 },
			{ rs->normals_pre_bump_channel, "normals pre-bump", 11 }, { rs->depth_channel, "depth", 12 },
			{ rs->position_channel, "position", 13 }, { rs->material_id_channel, "material id", 14 },
			{ rs->object_id_channel, "object id", 15 }, { rs->albedo_channel, "albedo", 16 },
			{ rs->direct_lighting_channel, "direct lighting", 3000000 }, { rs->indirect_lighting_channel, "indirect lighting", 3000001 },
			{ rs->specular_reflection_lighting_channel, "specular reflection lighting", 3000002 },
			{ rs->refraction_lighting_channel, "refraction lighting", 3000003 },
			{ rs->transmission_lighting_channel, "transmission lighting", 3000004 },
			{ rs->emission_lighting_channel, "emission lighting", 3000005 },
			{ rs->participating_media_lighting_channel, "participating media lighting", 3000006 },
			{ rs->sss_lighting_channel, "sss lighting", 3000007 },
		};
		for(const auto& c : channels)
			if(c.on.value)
				add(c.name, c.code);
	}
	const int index = renderChannelComboBox->findText(previous);
	renderChannelComboBox->setCurrentIndex(index >= 0 ? index : 0);
	// Restores the earlier state instead of unblocking outright, so a caller that had already
	// blocked the signals keeps them blocked.
	renderChannelComboBox->blockSignals(blocked);
	// With beauty alone there is nothing to choose, so the box is hidden.
	renderChannelComboBox->setVisible(renderChannelComboBox->count() > 1);
}

int RenderViewport::currentRenderChannelCode() const
{
	const int index = renderChannelComboBox->currentIndex();
	// An empty chooser has index -1 and yields 0, the code of beauty, so this can be called before
	// the first rebuild.
	return index >= 0 && index < (int)channel_codes.size() ? channel_codes[(size_t)index] : 0;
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
	if(statusLabel->text() != text)
		statusLabel->setText(text);
}

void RenderViewport::setTimeLeftText(const QString& text)
{
	timeLeftLabel->setText(text);
	// isVisible is also false while a parent widget is hidden. Show the progress bar before
	// setting the text: a text set earlier stays hidden until the next call.
	timeLeftLabel->setVisible(!text.isEmpty() && progressBar->isVisible());
}

void RenderViewport::showFrameWithText(QLabel* frame, const QString& text)
{
	frame->setText(text);
	// No layout sizes the overlay, so it must be fitted after each change of text or it would keep
	// the former size.
	frame->adjustSize();
	frame->show();
	// updating_image_frame and info_frame share one position, so when both are shown the one shown
	// last covers the other.
	frame->raise();
}
