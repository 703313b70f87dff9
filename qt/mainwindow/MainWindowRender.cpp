// The display loop of the main window: the timer tick, the renderer's messages, render start,
// pause, resume and stop, and the status line.
#include "qt/mainwindow/MainWindow.h"
#include "qt/preview/VeltraGlWidget.h"

#include "qt/mainwindow/KeepAwake.h"
#include "qt/controls/QtUtils.h"
#include "qt/mainwindow/RenderPreparationTask.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/mainwindow/SaveSceneTask.h"
#include "qt/panels/SceneInfoDisplay.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/controls/ClientTableModel.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "scene_io/VliFile.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "render/spectral/TexturePreloader.h"
#include "networking/RemoteWorkerThread.h"

#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <exception>

namespace
{

// A render on this machine shows a new frame at least this often (seconds), whatever the time
// between its passes: the later passes of a progressive render take minutes.
const double frame_refresh_period = 3.0;

std::string hms(double seconds)
{
	return StringUtils::formatSecondsHMS((int32_t)std::min(seconds, 2.0e9));
}

// The first sentence of a reason, for the status line: a box gives all of it.
std::string firstSentence(const std::string& text)
{
	const size_t end = text.find(". ");
	return end == std::string::npos ? text : text.substr(0, end + 1);
}

int ceilPercent(double x)
{
	if(!std::isfinite(x))
		return 0;
	return (int)std::ceil(std::min(std::max(x, 0.0), 1.0e6));
}

} // namespace

void MainWindow::timerFired()
{
	// No exception may leave a tick unshown: the loop would otherwise be lost with the event.
	++tick_depth;
	try
	{
		runTick();
	}
	catch(Veltra::Exception& e)
	{
		showError(e.what());
	}
	catch(std::exception& e)
	{
		showError(e.what());
	}
	--tick_depth;
}

void MainWindow::runTick()
{
	const bool network_rendering = actionNetwork_Render->isChecked();

	// The OpenGL preview's loading work reports here; it drains for a bounded time.
	if(gl_widget)
		gl_widget->processThreadMessages();

	// New frame.
	if(tone_mapper.nonNull() && tone_mapper->api.nonNull() && tone_mapper->api->getAndClearImageUpdated() && render_state != ClosingScene &&
		uint8_buffer.nonNull())
	{
		// A render's picture goes on view once it holds samples: before the first pass ends the
		// buffer has nothing to show, and what was on view (the previous picture or the build's
		// progress) stays. A region render's samples are the region's.
		const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
		const bool region_render = rs && !rs->render_regions.empty();
		{
			Lock lock(uint8_buffer->mutex);
			if(uint8_buffer->image.getWidth() != 0 && uint8_buffer->image.getHeight() != 0 &&
				(uint8_buffer->samples_per_pixel > 0 || region_render))
			{
				viewport->setImageFromBuffer(*uint8_buffer);
				if(!realtime)
					{
					const Bitmap& frame = uint8_buffer->image;
					settingsWidget->updateHistogram(frame.getData(), frame.getWidth() * frame.getHeight() * frame.getBytesPP(), frame.getBytesPP());
				}
				viewport->updating_image_frame->hide();
				viewport->graphicsView->show_fps = realtime && show_fps;
				if(render_state == Rendering || render_state == Paused || render_state == Stopped)
					viewport->showImageScene();
				viewport->graphicsView->viewport()->update();
			}
		}
		tone_mapping_in_progress = false;
		frame_refresh_timer.reset();
	}

	// Periodic saving.
	if(!tone_mapping_in_progress && render_output_saver.nonNull() && image_saver.nonNull() && image_saver->api.nonNull() &&
		image_saver->api->allTasksDone() && render_output_saver->shouldSaveImages() && renderer.nonNull() &&
		renderer->impl->getSamplesPerPixel() > 0)
	{
		BufferedPrintOutput lines;
		render_output_saver->saveImages(lines);
		for(const std::string& line : lines.lines)
			appendLogLine(line);
	}

	// Image saver results.
	if(halt_quit_stage != HaltQuit_None)
		takeHaltQuitSaveResults();
	else if(image_saver.nonNull() && image_saver->api.nonNull())
	{
		Veltra::Vector<Veltra::String> messages;
		image_saver->api->getMessages(messages);
		for(size_t i = 0; i < messages.size(); ++i)
			showStatusMessage(StringUtils::stripTailWhitespace(messages[i].str()));
		const std::string error = image_saver->api->getErrorString().str();
		if(!error.empty())
		{
			image_saver->api->clearErrorString();
			showError("Error while trying to save image: " + error);
		}
	}

	switch(render_state)
	{
	case Rendering:
		if(realtime && !realtime_idle_timer.isPaused() && realtime_idle_timer.elapsed() >= 2.0)
			setRealtime(false);
		if(network_rendering && !tone_mapping_in_progress && image_update_timer.elapsed() > image_update_period)
		{
			startToneMappingWithDenoising();
			if(!realtime)
			{
				image_update_period *= 2;
				viewport->updating_image_frame->show();
			}
			image_update_timer.reset();
		}
		// Between the passes' own frames, one from the samples so far (without denoising, which
		// the pass ends do).
		if(!network_rendering && !realtime && frame_refresh_timer.elapsed() > frame_refresh_period && tone_mapper.nonNull() &&
			tone_mapper->api.nonNull() && (!tone_mapping_in_progress || tone_mapper->api->isIdle()))
		{
			const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
			const bool denoise = rs && rs->denoise.value;
			if(denoise)
				tone_mapper->api->setRealtime(true);
			tone_mapper->api->updateAsync();
			if(denoise)
				tone_mapper->api->setRealtime(false);
			tone_mapping_in_progress = true;
			frame_refresh_timer.reset();
		}
		break;
	case Paused:
		// A pause reaches the render threads after the window's halt or Pause, and their last
		// samples may come after the last frame: the view shows the samples the render ended with.
		if(!realtime && image_view.isNull() && !tone_mapping_in_progress && tone_mapper.nonNull() && tone_mapper->api.nonNull() &&
			tone_mapper->api->isIdle() && viewport->hasImage() && renderer.nonNull() &&
			renderer->impl->getSamplesPerPixel() > viewport->imageSamplesPerPixel())
		{
			tone_mapper->api->updateAsync();
			tone_mapping_in_progress = true;
		}
		break;
	case LoadingScene:
		viewport->progressBar->setValue(std::min(viewport->progressBar->maximum(), ceilPercent(parse_timer.elapsed() * 100 / parseTimeEstimate())));
		if(parse_state.nonNull() && parse_state->done.load(std::memory_order_acquire))
		{
			try
			{
				finishSceneLoad();
			}
			catch(Veltra::Exception& e)
			{
				if(RenderQueueItem* item = render_queue.getCurrentItem())
					item->setStatus(RenderQueueItem::Status_Failed, e.what());
				refreshQueueDisplay();
				showError(e.what());
			}
		}
		break;
	case LoadingTextures:
		if(texture_preloader.nonNull())
		{
			const uint64_t total = texture_preloader->num_queued;
			const uint64_t done = texture_preloader->num_done.load();
			const bool all_queued = texture_preloader->all_queued.load();
			viewport->progressBar->setValue(all_queued && total > 0 ? (int)(viewport->progressBar->maximum() * done / total) : 0);
			if(all_queued && done == total)
			{
				texture_preloader = Reference<TexturePreloader>();
				onTexturesPreloaded();
			}
		}
		break;
	case BuildingScene:
		if(render_preparation.nonNull() && render_preparation->done.load(std::memory_order_acquire))
			finishRenderStart();
		break;
	case ClosingScene:
		if((image_saver.isNull() || image_saver->api.isNull() || image_saver->api->allTasksDone()) && !haltQuitWaitsForSaves())
			continueClose();
		break;
	case Saving:
		if(task_manager.getNumUnfinishedTasks() == 0)
			setRenderState(saved_render_state);
		break;
	default:
		break;
	}

	processRendererMessages();
	drainMessageQueue();

	// An opened image's tone mapping has finished: its picture goes on screen.
	if(image_view.nonNull() && image_view->tone_map_pending && tone_mapper.nonNull() && tone_mapper->api.nonNull() &&
		tone_mapper->api->isIdle())
	{
		image_view->tone_map_pending = false;
		if(uint8_buffer.nonNull())
		{
			Lock lock(uint8_buffer->mutex);
			if(uint8_buffer->image.getWidth() != 0 && uint8_buffer->image.getHeight() != 0)
			{
				viewport->setImageFromBuffer(*uint8_buffer);
				if(!realtime)
					{
					const Bitmap& frame = uint8_buffer->image;
					settingsWidget->updateHistogram(frame.getData(), frame.getWidth() * frame.getHeight() * frame.getBytesPP(), frame.getBytesPP());
				}
			}
		}
		viewport->updating_image_frame->hide();
	}

	if(status_update_timer.elapsed() > 0.1)
	{
		updateRenderStatus();
		updateQueueItemProgress();
		status_update_timer.reset();
	}
}

void MainWindow::on_settingsWidget_haltConditionsChanged()
{
	// A halt the user set applies again, also to a render that went on past the old one.
	halts_lifted = false;
	// A render held by its halt goes on to a halt set beyond it; one paused by Pause stays.
	if(render_state == Paused && paused_at_halt && renderer.nonNull() && !haltReached())
		resumeRender();
}

bool MainWindow::haltReached()
{
	double halt_time, halt_spp;
	getHaltConditions(halt_time, halt_spp);
	const double spp = renderer->impl->getSamplesPerPixel();
	const double region_spp = getRegionSamplesPerPixel();
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	const bool regions = rs && !rs->render_regions.empty();
	return (halt_spp > 0 && halt_spp <= spp) || (regions && halt_spp > 0 && halt_spp <= region_spp) || (halt_time > 0 && halt_time <= renderTimeElapsed());
}

void MainWindow::getHaltConditions(double& halt_time, double& halt_spp)
{
	if(halts_lifted)
	{
		halt_time = halt_spp = -1;
		return;
	}
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	halt_time = rs ? rs->halt_time.value : -1;
	halt_spp = rs ? rs->halt_samples_per_pixel.value : -1;
	// An item that names a halt of its own replaces the scene's halts: its time is not cut short
	// by the scene's sample count, nor its sample count by the scene's time.
	if(const RenderQueueItem* item = render_queue.getCurrentItem())
		if(item->halt_time >= 0 || item->halt_spp >= 0)
		{
			halt_time = item->halt_time;
			halt_spp = item->halt_spp;
		}
}

double MainWindow::renderTimeElapsed()
{
	if(renderer.isNull())
		return 0;
	double resumed = 0;
	if(render_buffer_info.nonNull() && render_buffer_info->masterBuffer)
	{
		MasterBuffer& mb = *render_buffer_info->masterBuffer;
		BufferLock lock(mb);
		resumed = mb.resumedRenderTime;
	}
	return renderer->impl->getRenderTimeElapsed() + resumed;
}

double MainWindow::getRegionSamplesPerPixel()
{
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	if(!rs || rs->render_regions.empty() || renderer.isNull())
		return 0;
	return renderer->impl->getRegionSamplesPerPixel();
}

void MainWindow::processRendererMessages()
{
	if(renderer.isNull())
		return;
	Veltra::MessageVector messages;
	renderer->processMessages(messages);
	bool error_seen = false;
	std::string scripted_error; // ends a scripted run once the messages are taken in
	bool build_finished = false;
	for(size_t i = 0; i < messages.size(); ++i)
	{
		Veltra::MessageInterface* m = messages[i].getPointer();
		if(!m)
			continue;
		switch(m->getType())
		{
		case Veltra::MessageType_UpdateDone:
			// The end of an update that reported a problem keeps the report up.
			if(!update_error_pending)
			{
				viewport->error_info_frame->hide();
				clearRenderHeld();
			}
			update_error_pending = false;
			break;
		case Veltra::MessageType_Error:
		{
			const std::string text = static_cast<Veltra::ErrorMessageInterface*>(m)->getMessage().str();
			logToFile("Error: " + text);
			start_failure_text = (render_state == Rendering || render_state == Paused ? "The render stopped: " : "The render could not start: ") + text;
			if(scriptedRun())
				scripted_error = text;
			else
				showSceneProblemReport(text);
			error_seen = true;
			break;
		}
		case Veltra::MessageType_RealtimeError:
		{
			const std::string text = static_cast<Veltra::TextMessageInterface*>(m)->getMessage().str();
			viewport->error_info_frame->showTexts("Error while updating Scene:", QtUtils::toQString(text));
			update_error_pending = true;
			showRenderHeld(text);
			break;
		}
		case Veltra::MessageType_Log:
		{
			const std::string text = static_cast<Veltra::LogMessageInterface*>(m)->getMessage().str();
			settingsWidget->appendLogText(text);
			if(log_file.is_open())
			{
				log_file << text;
				log_file.flush();
			}
			if(render_state == BuildingScene)
				build_status_text = StringUtils::stripTailWhitespace(text);
			break;
		}
		case Veltra::MessageType_Progress:
		{
			const Veltra::ProgressMessageInterface* p = static_cast<Veltra::ProgressMessageInterface*>(m);
			setBuildProgress(p->getFraction());
			build_status_text = p->getMessage().str();
			break;
		}
		case Veltra::MessageType_Status:
		{
			const int32_t status = static_cast<Veltra::StatusMessageInterface*>(m)->getStatus();
			if(status == Veltra::RenderStatus_SceneBuilt)
				build_finished = true;
			else if(status == Veltra::RenderStatus_LoadingScene)
			{
				setRenderState(BuildingScene);
				tone_mapping_in_progress = false;
				setRealtime(false);
			}
			else if(status == Veltra::RenderStatus_BuildCancelled)
				stopRender();
			break;
		}
		case Veltra::MessageType_SceneInfo:
			showSceneStatistics(*static_cast<Veltra::SceneInfoMessageInterface*>(m));
			break;
		case Veltra::MessageType_TraceRayDone:
			handleTraceRayAnswer(*static_cast<Veltra::TraceRayDoneMessageInterface*>(m));
			break;
		case Veltra::MessageType_ClientConnected:
			if(const Veltra::ClientConnectedMessage* c = dynamic_cast<const Veltra::ClientConnectedMessage*>(m))
				settingsWidget->client_table_model->updateClient(*c);
			break;
		case Veltra::MessageType_ClientDisconnected:
			if(const Veltra::ClientDisconnectedMessage* c = dynamic_cast<const Veltra::ClientDisconnectedMessage*>(m))
				settingsWidget->client_table_model->removeClient(*c);
			break;
		case Veltra::MessageType_AssetsMissing:
			handleMissingAssets(*static_cast<Veltra::AssetsMissingMessageInterface*>(m));
			break;
		case Veltra::MessageType_AutofocusDone:
			if(const Veltra::AutofocusDoneMessage* a = dynamic_cast<const Veltra::AutofocusDoneMessage*>(m))
				handleAutofocusAnswer(a->getFocusDistance());
			break;
		default:
			break;
		}
	}
	messages.clear(); // releases them

	// A box shown above runs ticks of its own, which may have closed the render meanwhile.
	if(renderer.isNull())
		return;
	// A render keeps going while the scene is saved, and stops at its halt then too.
	if(render_state == Rendering || (render_state == Saving && saved_render_state == Rendering))
		applyHaltConditions();

	// An edit that started the samples again (their time with them) reaches a paused or halted
	// render as it reaches a running one: the render goes on from the edit. Otherwise the window
	// would show the picture from before the edit as a paused render of no samples.
	if(edited_while_paused && !error_seen && render_state == Paused && renderer->impl->getRenderTimeElapsed() == 0)
		restartRenderAfterEdit();

	if(error_seen)
		stopRender();
	if(!scripted_error.empty())
	{
		endScriptedRunOnError(scripted_error);
		return;
	}
	if(build_finished && render_state == BuildingScene)
	{
		image_update_timer.reset();
		frame_refresh_timer.reset();
		beginRendering();
	}
}

void MainWindow::showSceneStatistics(const Veltra::SceneInfoMessageInterface& info)
{
	std::vector<SceneInfoDisplay::Group>& groups = sceneInfoDisplay->groups;
	groups[1].rows.clear();
	if(groups[0].rows.empty())
		groups[0].rows.push_back({ "", "" });
	groups[0].rows.resize(1); // the scene span, written when the scene was opened
	const auto count = [](uint64_t n) { return StringUtils::toString(n); };
	groups[0].rows.push_back({ "Objects", count(info.getNumObjects()) });
	groups[0].rows.push_back({ "Dynamic Objects", count(info.getNumDynamicObjects()) });
	groups[0].rows.push_back({ "Emitting Objects", count(info.getNumEmittingObjects()) });
	groups[0].rows.push_back({ "Unique Triangles", count(info.getNumUniqueTriangles()) });
	groups[0].rows.push_back({ "Instanced Triangles", count(info.getNumInstancedTriangles()) });
	groups[0].rows.push_back({ "Materials", count(info.getNumMaterials()) });
	const Reference<Veltra::SceneNodeRoot>& root = current_scene_nodes.root;
	groups[0].rows.push_back({ "Light Layers", count(root.nonNull() ? (uint64_t)root->getMaxLayerIndex() + 1 : 0) });
	if(render_buffer_info.nonNull() && render_buffer_info->masterBuffer)
	{
		const RenderChannels& c = render_buffer_info->masterBuffer->channels;
		groups[0].rows.push_back({ "Image buffer", StringUtils::formatByteSize((uint64_t)(c.frontData.size() + c.backData.size() + c.regionData.size()) * 4) });
	}
	const auto addLines = [](const std::string& text, std::vector<std::pair<std::string, std::string>>& rows, bool only_pairs) {
		for(const std::string& line : StringUtils::split(text, '\n'))
		{
			const std::vector<std::string> parts = StringUtils::split(line, ':');
			if(parts.size() == 2)
				rows.push_back({ parts[0], StringUtils::stripHeadWhitespace(parts[1]) });
			else if(!only_pairs && !parts.empty())
				rows.push_back({ parts[0], "" });
		}
	};
	addLines(info.getMemoryReport().str(), groups[0].rows, false);
	if(!info.getBuildReport().empty())
		addLines(info.getBuildReport().str(), groups[1].rows, true);
	sceneInfoDisplay->setInfo();
}

void MainWindow::restartRenderAfterEdit()
{
	if(renderer.isNull() || render_state != Paused)
		return;
	// A buffer that keeps the picture until the first new pass replaces it keeps its samples
	// too: the halts wait for the new samples.
	const double spp = std::max(renderer->impl->getSamplesPerPixel(), getRegionSamplesPerPixel());
	halt_wait_spp = spp > 0 ? spp : -1;
	edited_while_paused = false;
	halts_lifted = false;
	halted_by_resumed_image = false;
	shareHaltWithRender(/*resuming=*/true);
	renderer->impl->resumeRendering();
	setRenderState(Rendering);
	keep_awake->setAwake(true);
}

void MainWindow::shareHaltWithRender(bool resuming)
{
	MasterBuffer* const mb = render_buffer_info.nonNull() ? render_buffer_info->masterBuffer.get() : nullptr;
	if(!mb || !mb->bucketed)
		return;
	double halt_time, halt_spp;
	getHaltConditions(halt_time, halt_spp);
	Lock lock(mb->layoutLock);
	mb->haltSamplesPerPixel = halt_spp;
	if(resuming)
		mb->haltReached = false;
}

void MainWindow::applyHaltConditions()
{
	shareHaltWithRender(/*resuming=*/false);
	const double spp = renderer->impl->getSamplesPerPixel();
	const double region_spp = getRegionSamplesPerPixel();
	// A bucketed render that stopped its passes at the halt has reached it, whatever the
	// picture from before an edit still showed.
	const MasterBuffer* const mb = render_buffer_info.nonNull() ? render_buffer_info->masterBuffer.get() : nullptr;
	const bool passes_held = mb && mb->bucketed && mb->haltReached.load();
	if(halt_wait_spp >= 0 && !passes_held && std::max(spp, region_spp) >= halt_wait_spp)
		return;
	halt_wait_spp = -1;
	// An edit that starts the render again from no samples begins another render: going on past
	// the halt was asked for the one before, so the halts hold again.
	if(halts_lifted && std::max(spp, region_spp) < halts_lifted_at_spp)
		halts_lifted = false;
	double halt_time, halt_spp;
	getHaltConditions(halt_time, halt_spp);
	const double elapsed = renderTimeElapsed();
	bool halted = false;
	if(halt_spp > 0 && spp >= halt_spp)
	{
		conPrint("Halt SPP reached, stopping...");
		halted = true;
	}
	if(region_spp > 0 && halt_spp > 0 && region_spp >= halt_spp)
	{
		conPrint("Halt SPP (region) reached, stopping...");
		halted = true;
	}
	if(halt_time > 0 && elapsed >= halt_time)
	{
		conPrint("Halt time reached, stopping...");
		halted = true;
	}
	if(!halted)
	{
		// The halt moved on (or was lifted) after the render stopped its passes at it: it goes on.
		if(passes_held)
		{
			shareHaltWithRender(/*resuming=*/true);
			renderer->impl->resumeRendering();
		}
		return;
	}
	// A resumed image that already holds what the halt asks for ends the render at once; the
	// status line says so, and that Render goes on past it.
	halted_by_resumed_image = (halt_spp > 0 && resumed_image_spp >= halt_spp) || (halt_time > 0 && resumed_image_time >= halt_time);

	if(render_state == Saving) // the save goes on; it returns to the halted render
	{
		renderer->impl->pauseRendering();
		saved_render_state = Paused;
	}
	else
		on_actionPause_triggered();
	paused_at_halt = true;
	updateQueueItemProgress();
	if(RenderQueueItem* item = render_queue.getCurrentItem())
		item->setStatus(RenderQueueItem::Status_Finished, "Success");
	if(tone_mapper.nonNull())
		tone_mapper->api->updateAndWait();
	if(render_output_saver.nonNull())
	{
		BufferedPrintOutput lines;
		render_output_saver->saveImages(lines);
		for(const std::string& line : lines.lines)
			appendLogLine(line);
	}
	if(!render_queue.isAtLastItem())
		closeCurrentScene(NextQueueItem);
	else if(close_gui_on_halt)
	{
		halt_quit_stage = HaltQuit_Saving;
		closeCurrentScene(Quit);
	}
	refreshQueueDisplay();
}

// Results of the saves of a close_gui_on_halt quit: to standard output and the log, failures
// to standard error, never in a dialog (nobody is there to close it).
void MainWindow::takeHaltQuitSaveResults()
{
	if(image_saver.isNull() || image_saver->api.isNull())
		return;
	Veltra::Vector<Veltra::String> messages;
	image_saver->api->getMessages(messages);
	std::vector<std::string> failures;
	for(size_t i = 0; i < messages.size(); ++i)
	{
		const std::string text = StringUtils::stripTailWhitespace(messages[i].str());
		if(StringUtils::startsWith(text, "Failed to save "))
			failures.push_back(text);
		else
		{
			conPrint(text);
			appendLogLine(text);
		}
	}
	const std::string error = image_saver->api->getErrorString().str();
	if(!error.empty())
	{
		image_saver->api->clearErrorString();
		failures.push_back("Failed to save image: " + error);
	}
	for(const std::string& text : failures)
	{
		conPrintStdErr(text);
		appendLogLine("Error: " + text);
		if(halt_quit_stage == HaltQuit_KeepingRender)
			halt_quit_keep_failed = true;
		else
			halt_quit_failed = true;
	}
}

bool MainWindow::haltQuitWaitsForSaves()
{
	if(halt_quit_stage == HaltQuit_None)
		return false;
	takeHaltQuitSaveResults(); // what finished since this tick's look
	Veltra::SceneNodeRenderSettings* unwritable_settings =
		unwritable_outputs_scene.nonNull() && image_saver.nonNull() && image_saver->api.nonNull() ? unwritable_outputs_scene->getRenderSettingsPtr() : nullptr;
	if(halt_quit_stage == HaltQuit_Saving && ((halt_quit_failed && render_output_saver.nonNull()) || unwritable_settings))
	{
		// The asked-for file is lost: the render is kept where the console keeps it.
		halt_quit_kept_path = Veltra::unsavedRenderVliPath(app_data_dir, program_dir);
		halt_quit_stage = HaltQuit_KeepingRender;
		try
		{
			Veltra::createRenderOutputDirectory(FileUtils::getDirectory(halt_quit_kept_path));
			BufferedPrintOutput lines;
			if(render_output_saver.nonNull())
				render_output_saver->saveVli(halt_quit_kept_path, lines);
			else
				Veltra::saveRenderVli(*image_saver, *unwritable_settings, halt_quit_kept_path, lines);
			for(const std::string& line : lines.lines)
			{
				conPrint(line);
				appendLogLine(line);
			}
			return true;
		}
		catch(Veltra::Exception& e)
		{
			conPrintStdErr("The render could not be kept either: " + e.what());
			halt_quit_stage = HaltQuit_None;
			return false;
		}
	}
	if(halt_quit_stage == HaltQuit_KeepingRender)
		conPrintStdErr(halt_quit_keep_failed ? std::string("The render could not be kept either.") :
			"The render was saved to '" + halt_quit_kept_path + "' instead.");
	halt_quit_stage = HaltQuit_None;
	return false;
}

void MainWindow::drainMessageQueue()
{
	// Saved scenes and remote updates are taken in after the queue's lock is let go: they need
	// the scene's lock, and a thread holding the scene's lock may be waiting to post here.
	std::vector<ThreadMessageRef> after_lock;
	{
		Lock lock(message_queue.getMutex());
		while(!message_queue.unlockedEmpty())
		{
			ThreadMessageRef msg;
			message_queue.unlockedDequeue(msg);
			ThreadMessage* m = msg.getPointer();
			if(dynamic_cast<SceneSavedMessage*>(m) || dynamic_cast<RemoteNodeUpdatedMessage*>(m) || dynamic_cast<RemoteResourceInvalidatedMessage*>(m))
				after_lock.push_back(msg);
			else if(const QueuePackedMessage* packed = dynamic_cast<const QueuePackedMessage*>(m))
				showStatusMessage(packed->msg);
			else if(const WarningMessage* w = dynamic_cast<const WarningMessage*>(m))
				showWarning(w->msg);
			else if(const ErrorMessage* e = dynamic_cast<const ErrorMessage*>(m))
				showError(e->msg);
			else if(const GenericProgressMessage* g = dynamic_cast<const GenericProgressMessage*>(m))
				viewport->progressBar->setValue(ceilPercent(g->fraction * 100.0));
			else if(dynamic_cast<const OpenCLInitialisedMessage*>(m))
				settingsWidget->initOpenCLDevices();
			else if(const LogMessage* l = dynamic_cast<const LogMessage*>(m))
				appendLogLine(l->msg);
		}
	}
	for(const ThreadMessageRef& msg : after_lock)
	{
		ThreadMessage* m = msg.getPointer();
		if(const SceneSavedMessage* saved = dynamic_cast<const SceneSavedMessage*>(m))
			onSceneSaved(*saved);
		else if(const RemoteNodeUpdatedMessage* nodes = dynamic_cast<const RemoteNodeUpdatedMessage*>(m))
			handleRemoteNodeUpdate(*nodes);
		else if(const RemoteResourceInvalidatedMessage* resource = dynamic_cast<const RemoteResourceInvalidatedMessage*>(m))
			handleRemoteResourceInvalidated(*resource);
	}
}

void MainWindow::setBuildProgress(double fraction)
{
	if(fraction != build_fraction)
		build_fraction_time = build_timer.elapsed();
	build_fraction = fraction;
	viewport->progressBar->setValue((int)(std::min(std::max(fraction, 0.0), 1.0) * viewport->progressBar->maximum()));
}

// ---- render control ----

void MainWindow::startRender(const std::string& resume_path_in)
{
	if(current_scene_nodes.root.isNull())
		return;
	RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item)
	{
		showError("The current render queue item is invalid");
		return;
	}
	start_failure_text.clear();
	update_error_pending = false;
	clearRenderHeld();
	try
	{
		renderer = Reference<Veltra::Renderer>();
		render_preparation = Reference<RenderPreparation>();
		const char* locale = std::setlocale(LC_ALL, nullptr);
		if(!locale || std::strcmp(locale, "C") != 0)
			std::setlocale(LC_ALL, "C");

		std::string resume_path = resume_path_in;
		if(args.isArgPresent("-r"))
		{
			try
			{
				resume_path = args.getArgStringValue("-r");
			}
			catch(ArgumentParserExcep&)
			{}
		}

		Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root->getRenderSettingsPtr();
		if(!rs)
			throw Veltra::Exception("no render settings node found.");
		resumed_image_spp = -1;
		resumed_image_time = -1;
		halted_by_resumed_image = false;
		halts_lifted = false;
		halt_wait_spp = -1;
		if(!resume_path.empty())
		{
			try
			{
				VliFileInfo info;
				VliFile::readInfo(resume_path, info);
				rs->width.set((int32_t)info.width);
				rs->height.set((int32_t)info.height);
				rs->super_sample_factor.set((int32_t)info.ss_factor);
				const double pixels = (double)info.width * (double)info.height;
				resumed_image_spp = pixels > 0 ? info.num_samples / pixels : 0;
				resumed_image_time = info.render_time;
			}
			catch(Veltra::Exception&)
			{}
		}

		settingsWidget->prepareForRender();
		{
			Lock lock(current_scene_nodes.root->mutex);
			rs->save_vli.set(settings_store->value("save_vli", false).toBool());
			rs->info_overlay.set(settings_store->value("info_overlay", false).toBool());
			rs->watermark.set(settings_store->value("watermark", false).toBool());
			rs->image_save_period.set(settings_store->value("image_save_period", 120.0).toDouble());
			rs->normalise_depth_channel.set(app_settings.normalise_depth_channel);
			if(render_queue.default_settings.nonNull())
				rs->mergeFrom(*render_queue.default_settings);
		}

		viewport->updateRenderChannelList(rs, current_scene_nodes.root.getPointer());
		viewport->graphicsView->clearSelection();

		renderer = new Veltra::Renderer(context);
		tone_mapper = Reference<Veltra::ToneMapper>();
		pending_resume_path = resume_path;

		// The buffers, the tone mapper and the image saver are made on the task manager's
		// thread; the tick carries on with finishRenderStart once they are there.
		render_preparation = new RenderPreparation();
		render_preparation->context = context;
		render_preparation->root = current_scene_nodes.root;
		render_preparation->render_settings = Reference<Veltra::SceneNodeRenderSettings>(rs);
		render_preparation->scene_path = item->scene_path;
		// The tone-mapped EXR is saved from the float buffer, asked for by the settings or by "-texro".
		render_preparation->want_float_buffer = rs->save_tonemapped_exr.value || args.isArgPresent("-texro");
		task_manager.addTask(new RenderPreparationTask(render_preparation));

		build_status_text = "Preparing the render";
		build_fraction = -1;
		build_fraction_time = 0;
		build_timer.reset();
		setRenderState(BuildingScene);
		tone_mapping_in_progress = false;
		computeImageUpdatePeriod();
		viewport->progressBar->reset();
	}
	catch(Veltra::Exception& e)
	{
		renderer = Reference<Veltra::Renderer>();
		if(!endScriptedRunOnError(e.what()))
			showError(e.what());
	}
}

void MainWindow::finishRenderStart()
{
	Reference<RenderPreparation> prepared = render_preparation;
	render_preparation = Reference<RenderPreparation>();
	RenderQueueItem* item = render_queue.getCurrentItem();
	Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	if(prepared.isNull() || renderer.isNull() || !item || !rs)
		return;
	const auto fail = [this](const std::string& text) {
		stopRender();
		if(!endScriptedRunOnError(text))
			showError(text);
	};
	if(!prepared->error_text.empty())
		return fail(prepared->error_text);
	try
	{
		render_buffer_info = prepared->render_buffer;
		uint8_buffer = prepared->uint8_buffer;
		float_buffer = prepared->float_buffer;
		tone_mapper = prepared->tone_mapper;
		image_saver = prepared->image_saver;

		ArgumentParser render_args = args;
		render_args.unnamed_arg = item->scene_path;

		const int channel_index = viewport->renderChannelComboBox->findText(render_channel_name);
		if(channel_index >= 0)
		{
			const bool blocked = viewport->renderChannelComboBox->blockSignals(true);
			viewport->renderChannelComboBox->setCurrentIndex(channel_index);
			viewport->renderChannelComboBox->blockSignals(blocked);
		}
		if(tone_mapper->api.nonNull())
			tone_mapper->api->setSourceRenderChannel(viewport->currentRenderChannelCode());

		unwritable_outputs_scene = Reference<Veltra::SceneNodeRoot>();
		try
		{
			render_output_saver = new Veltra::RenderOutputSaver(image_saver, renderer, Reference<Veltra::SceneNodeRenderSettings>(rs), app_data_dir,
				program_dir, render_queue, render_args);
		}
		catch(Veltra::Exception& e)
		{
			render_output_saver = Reference<Veltra::RenderOutputSaver>();
			unwritable_outputs_scene = current_scene_nodes.root;
			showError(e.what());
		}

		if(!tone_mapper->getErrorString().empty())
			return fail(tone_mapper->getErrorString().str());

		if(!pending_resume_path.empty())
			render_args.setArgStringValue("-r", pending_resume_path);
		else
			render_args.setArgStringValue("-seed", StringUtils::toString(item->seed));
		render_networked = actionNetwork_Render->isChecked();
		if(!actionNetwork_Render->isChecked())
			render_args.parsed_args.erase("-n");
		else
			render_args.setArgStringValue("-n", settingsWidget->workingMasterCheckBox->isChecked() ? "wm" : "m");
		if(item->output_path.empty() && render_queue.size() > 1)
			for(const char* option : { "-o", "-vlio", "-texro", "-uexro" })
				if(render_args.isArgPresent(option))
				{
					render_args.parsed_args.erase(option);
					logToFile(std::string("Warning: Removing argument \"") + option +
						"\" because of multiple items being queued. Renderings will be saved in the default directory.");
				}

		Veltra::Vector<Veltra::String> sdk_args;
		for(const std::string& a : render_args.getArgsAsStrings())
			sdk_args.push_back(Veltra::String(a));

		if(renderer->impl->initialiseWithScene(current_scene_nodes.root, render_buffer_info, sdk_args, data_manager, tone_mapper) != 0)
			return fail(renderer->getErrorString().str());
		tone_mapper->update(current_scene_nodes.root->getTonemapping(), Reference<Veltra::SceneNodeRenderSettings>(rs),
			current_scene_nodes.root->getCamera());
		if(!tone_mapper->getErrorString().empty())
			return fail(tone_mapper->getErrorString().str());
		build_status_text.clear();
	}
	catch(Veltra::Exception& e)
	{
		fail(e.what());
	}
}

void MainWindow::beginRendering()
{
	setRenderState(Rendering);
	keep_awake->setAwake(true);
	if(renderer.nonNull())
	{
		// Before the first pass: a small picture may reach the halt before the next tick.
		shareHaltWithRender(/*resuming=*/true);
		renderer->impl->startRendering();
		if(renderer->impl->interface.nonNull())
		{
			renderer->impl->interface->setPriority(-3);
			pending_pick_mode = PickOrbitCentre;
			renderer->impl->interface->traceRayThroughPixel(0.5f, 0.5f);
		}
	}
	if(args.isArgPresent("--remote"))
		startRemoteControl();
}

void MainWindow::on_actionPause_triggered()
{
	if(renderer.isNull() || render_state != Rendering)
		return;
	renderer->impl->pauseRendering();
	setRenderState(Paused);
}

void MainWindow::resumeRender()
{
	if(renderer.isNull() || render_state != Paused)
		return;
	if(Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr)
	{
		const double halt_spp = rs->halt_samples_per_pixel.value;
		const double halt_time = rs->halt_time.value;
		const bool regions = !rs->render_regions.empty();
		const double spp = renderer->impl->getSamplesPerPixel();
		const double region_spp = getRegionSamplesPerPixel();
		const double elapsed = renderTimeElapsed();
		if((halt_spp > 0 && halt_spp <= spp) || (regions && halt_spp > 0 && halt_spp <= region_spp) || (halt_time > 0 && halt_time <= elapsed))
		{
			// Rendering on past the halt is this render's, not the scene's: the scene and its
			// queue item keep their halts, which the next render start or a halt edit brings back.
			halted_by_resumed_image = false;
			halts_lifted = true;
			halts_lifted_at_spp = std::max(spp, region_spp);
		}
	}
	shareHaltWithRender(/*resuming=*/true);
	renderer->impl->resumeRendering();
	setRenderState(Rendering);
}

void MainWindow::stopRender()
{
	update_error_pending = false;
	clearRenderHeld();
	render_preparation = Reference<RenderPreparation>(); // a start under way is dropped
	if(renderer.nonNull())
	{
		renderer->impl->stopRendering();
		tone_mapping_in_progress = false;
	}
	render_state = Stopped;
	updateUiForRenderState();
	if(RenderQueueItem* item = render_queue.getCurrentItem())
	{
		// An item that reached its halt stays "Success" when its scene is closed.
		if(item->status != RenderQueueItem::Status_Finished)
			item->setStatus(RenderQueueItem::Status_Stopped, "Stopped");
		refreshQueueDisplay();
	}
	keep_awake->setAwake(false);
	viewport->info_frame->hide();
	viewport->updating_image_frame->hide();
	viewport->error_info_frame->hide();
}

void MainWindow::restartRenderProcess()
{
	noteSettingsPanelEdit();
	if(renderer.isNull())
		return;
	const int before = render_state;
	stopRender();
	// A paused or halted render goes on from the change, as it does from an edit.
	if(before == Rendering || before == BuildingScene || before == Paused)
		startRender("");
}

void MainWindow::computeImageUpdatePeriod()
{
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	if(!rs)
	{
		image_update_period = 1.0;
		return;
	}
	const double f = rs->aperture_diffraction.value && rs->post_process_diffraction.value ? 5e-7 : 1e-7;
	image_update_period = std::max(0.1, (double)rs->width.value * rs->height.value * rs->super_sample_factor.value * f);
}

void MainWindow::on_actionRender_triggered()
{
	if(render_state == Paused)
		resumeRender();
	else
		startRender("");
}

void MainWindow::onRenderChannelChanged(const QString& text)
{
	// The name is kept without a render too: the next render shows that channel.
	if(tone_mapper.nonNull() && tone_mapper->api.nonNull())
		tone_mapper->api->setSourceRenderChannel(viewport->currentRenderChannelCode());
	render_channel_name = text;
	startToneMappingWithoutDenoising();
}

void MainWindow::on_cancelSceneBuilding_clicked()
{
	if(renderer.nonNull())
		renderer->impl->cancelBuildScene();
	if(render_preparation.nonNull()) // no build asked for yet: the start simply ends
		stopRender();
	viewport->cancelSceneBuilding->hide();
}

void MainWindow::on_actionUpdate_Image_triggered()
{
	startToneMappingWithDenoising();
}

void MainWindow::startToneMappingWithDenoising()
{
	if(image_view.nonNull()) // an opened image asks once for its own tone mapping
	{
		image_view->updateToneMapping();
		return;
	}
	if(tone_mapper.isNull() || tone_mapper->api.isNull() || current_scene_nodes.root.isNull())
		return;
	tone_mapper->api->updateAsync();
	tone_mapping_in_progress = true;
	if(!realtime)
	{
		const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root->getRenderSettingsPtr();
		viewport->updating_image_frame->showTexts(rs && rs->denoise.value ? "Updating image (with denoising)" : "Updating image");
	}
}

void MainWindow::startToneMappingWithoutDenoising()
{
	if(image_view.nonNull())
	{
		image_view->updateToneMapping();
		return;
	}
	if(tone_mapper.isNull() || tone_mapper->api.isNull() || current_scene_nodes.root.isNull())
		return;
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root->getRenderSettingsPtr();
	const bool denoise = rs && rs->denoise.value;
	if(!denoise)
		tone_mapper->api->updateAsync();
	else
	{
		tone_mapper->api->setRealtime(true);
		tone_mapper->api->updateAsync();
		tone_mapper->api->setRealtime(false);
	}
	tone_mapping_in_progress = true;
	if(!realtime)
		viewport->updating_image_frame->showTexts(denoise ? "Updating image (without denoising)" : "Updating image");
	if(denoise)
		denoise_timer->start(2000);
}

void MainWindow::setRealtime(bool realtime_mode)
{
	// Every request restarts the idle time: realtime mode ends 2 s after the last one.
	const bool previous = realtime;
	realtime = realtime_mode;
	realtime_idle_timer.reset();
	realtime_idle_timer.unpause();
	if(renderer.isNull() || previous == realtime_mode)
		return;
	if(renderer->impl->interface.nonNull())
		renderer->impl->interface->setRealtime(realtime_mode);
	if(renderer->impl->toneMapper.nonNull() && renderer->impl->toneMapper->api.nonNull())
		renderer->impl->toneMapper->api->setRealtime(realtime_mode);
	if(realtime_mode)
		image_update_period = 0.05;
	else
	{
		computeImageUpdatePeriod();
		realtime_idle_timer.pause();
	}
	main_timer->setInterval(realtime_mode ? 2 : 50);
}


// ---- status line ----

std::string MainWindow::timeLeftText(double elapsed, double halt_time, double spp, double halt_spp)
{
	double left = -1;
	if(halt_time > 0)
		left = std::max(0.0, halt_time - elapsed);
	if(halt_spp > 0 && spp > 0 && elapsed > 0)
	{
		const double by_spp = std::max(0.0, elapsed * (halt_spp - spp) / spp);
		left = left < 0 ? by_spp : std::min(left, by_spp);
	}
	if(left < 0 || !std::isfinite(left))
		return std::string();
	return hms(std::ceil(left)) + " left";
}

void MainWindow::updateRenderStatus()
{
	QString text;
	std::string time_left;
	switch(render_state)
	{
	case Rendering:
	{
		if(renderer.isNull())
			return;
		if(!render_held_reason.empty())
		{
			text = tr("Cannot render") + "  |  " + QtUtils::toQString(firstSentence(render_held_reason));
			break;
		}
		const double spp = renderer->impl->getSamplesPerPixel();
		const double region_spp = getRegionSamplesPerPixel();
		const double elapsed = renderTimeElapsed();
		double halt_time, halt_spp;
		getHaltConditions(halt_time, halt_spp);
		const bool network = actionNetwork_Render->isChecked();
		const MasterBuffer* mb = render_buffer_info.nonNull() ? render_buffer_info->masterBuffer.get() : nullptr;
		std::string s = tr("Rendering...").toStdString() + "  |  " + tr("Time elapsed: ").toStdString() + hms(std::floor(elapsed));
		if(halt_time > 0)
			s += " / " + hms(std::floor(halt_time));
		s += ", ";
		if(!network)
		{
			// The pass end's frame, or the refresh between pass ends when that comes first.
			const double pass_end = mb ? std::max(0.0, mb->secondsToPassEnd) : 0.0;
			const double refresh = realtime ? pass_end : std::max(0.0, frame_refresh_period - frame_refresh_timer.elapsed());
			s += tr("next image update in").toStdString() + " " + hms(std::ceil(std::min(pass_end, refresh)));
		}
		else
		{
			const double remaining = image_update_period - image_update_timer.elapsed();
			s += remaining < 0 ? tr("Updating image.").toStdString() : tr("next image update in").toStdString() + " " + hms(std::floor(remaining));
		}
		s += "  |  " + tr("Samples per pixel: ").toStdString() + StringUtils::doubleToStringDecimals(spp, 2);
		if(region_spp > 0)
			s += tr(" (region: ").toStdString() + StringUtils::doubleToStringDecimals(region_spp, 2) + ")";
		if(halt_spp > 0)
			s += " / " + StringUtils::doubleToStringDecimals(halt_spp, 2);
		s += ", " + StringUtils::doubleToStringDecimals(renderer->impl->getSamplesPerSecond() * 1e-6, 3) + " M " + tr("samples").toStdString() + "/s";
		s += openCLModeText();

		double progress;
		if(halt_spp > 0 && halt_time > 0)
			progress = 100 * std::max(spp / halt_spp, elapsed / halt_time);
		else if(halt_spp > 0)
			progress = 100 / halt_spp * spp;
		else if(halt_time > 0)
			progress = 100 / halt_time * elapsed;
		else if(realtime)
			progress = 0;
		else if(!network)
			progress = 100 * (mb ? mb->passProgress : 0.0);
		else
			progress = image_update_timer.elapsed() * 100 / image_update_period;
		viewport->progressBar->setValue(std::min(viewport->progressBar->maximum(), ceilPercent(progress)));
		text = QtUtils::toQString(s);
		time_left = timeLeftText(elapsed, halt_time, spp, halt_spp);
		break;
	}
	case Paused:
	{
		std::string s = tr("Paused").toStdString() + "  |  ";
		if(renderer.nonNull())
		{
			double halt_time, halt_spp;
			getHaltConditions(halt_time, halt_spp);
			const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
			const bool regions = rs && !rs->render_regions.empty();
			const double spp = renderer->impl->getSamplesPerPixel();
			const double region_spp = getRegionSamplesPerPixel();
			const double elapsed = renderTimeElapsed();
			std::string note;
			if(halt_spp > 0 && halt_spp <= spp)
				note = "Halt SPP of " + StringUtils::doubleToString(halt_spp) + " reached.";
			if(regions && halt_spp > 0 && halt_spp <= region_spp)
				note = "Halt SPP (region) of " + StringUtils::doubleToString(halt_spp) + " reached.";
			if(halt_time > 0 && halt_time <= elapsed)
				note = "Halt time of " + StringUtils::doubleToString(halt_time) + " s reached.";
			if(!note.empty() && halted_by_resumed_image)
				note += " The resumed image had already reached it: Render continues past it.";
			if(!note.empty())
			{
				// A render stopped by its halt is done, not paused: Render goes on past the halt.
				s = tr("Halted").toStdString() + "  |  " + note + " ";
				viewport->progressBar->setValue(viewport->progressBar->maximum());
			}
			s += tr("Time elapsed: ").toStdString() + hms(std::floor(elapsed)) + ". " + tr("Samples per pixel: ").toStdString() +
				StringUtils::doubleToStringDecimals(spp, 2);
			if(region_spp > 0)
				s += tr(" (region: ").toStdString() + StringUtils::doubleToStringDecimals(region_spp, 2) + ")";
			s += ". " + StringUtils::doubleToStringDecimals(renderer->impl->getSamplesPerSecond() * 1e-6, 3) + " M " + tr("samples").toStdString() + "/s";
			s += openCLModeText();
		}
		text = QtUtils::toQString(s);
		break;
	}
	case NoScene:
		text = "No scene loaded.";
		break;
	case Stopped:
		text = tr("Loaded ");
		if(const RenderQueueItem* item = render_queue.getCurrentItem())
			text += QtUtils::toQString(item->scene_path);
		if(!start_failure_text.empty())
			text += "  |  " + QtUtils::toQString(firstSentence(start_failure_text));
		break;
	case LoadingScene:
	{
		text = tr("Loading ");
		if(const RenderQueueItem* item = render_queue.getCurrentItem())
			text += QtUtils::toQString(item->scene_path);
		text += "...";
		const double left = parseTimeEstimate() - parse_timer.elapsed();
		if(left > 0)
			time_left = "About " + hms(std::ceil(left)) + " left";
		break;
	}
	case LoadingTextures:
		text = tr("Loading textures...");
		break;
	case BuildingScene:
	{
		text = tr("Building scene... | ") + QtUtils::toQString(build_status_text) + "...";
		// The build's rate so far, measured up to the latest fraction reported, runs down
		// from then on; past its end nothing is claimed.
		const double f = build_fraction;
		if(f > 0.01 && f < 1)
		{
			const double left = build_fraction_time * (1 - f) / f - (build_timer.elapsed() - build_fraction_time);
			if(left > 0)
				time_left = "About " + hms(std::ceil(left)) + " left";
		}
		break;
	}
	case ClosingScene:
		text = "Closing scene...";
		break;
	case Saving:
		text = "Saving scene...";
		break;
	default: // ShowingImage: unchanged
		return;
	}

	if(!status_message.empty() && status_message_timer.elapsed() < 4.0)
		text = QtUtils::toQString(status_message);
	const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
	if(modifiers & Qt::ControlModifier)
		text = "CTRL+LMB: rotate cam. CTRL+MMB: move sideways. CTRL+RMB: move fwd/back. CTRL+dbl click: select target";
	else if(modifiers & Qt::AltModifier)
		text = "ALT+LMB: rotate. ALT+MMB: move sideways. ALT+RMB: move fwd/back.";
	viewport->setStatusText(text);
	viewport->setTimeLeftText(QtUtils::toQString(time_left));
}

std::string MainWindow::openCLModeText() const
{
	// An OpenCL render is a path-traced bucket render on the chosen devices, whatever the panel's
	// integrator and bucket settings: the status line says so.
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	if(!rs || !rs->gpu.value)
		return std::string();
	std::string devices;
	for(const Veltra::OpenCLDeviceInfo& d : rs->selected_gpu_devices)
		devices += (devices.empty() ? "" : ", ") + d.deviceName.str();
	return "  |  OpenCL path tracing, bucket rendering" + (devices.empty() ? std::string() : " on " + devices);
}

void MainWindow::showStatusMessage(const std::string& text)
{
	status_message = text;
	status_message_timer.reset();
	viewport->setStatusText(QtUtils::toQString(status_message));
	appendLogLine(text);
}

void MainWindow::showRenderHeld(const std::string& reason)
{
	render_held_reason = reason;
	if(!render_held_box)
	{
		// Not modal and not waited for: an edit typed through a value without light (0.5 passes
		// through 0) goes on, and the box goes once an edit applies.
		render_held_box = new QMessageBox(QMessageBox::Warning, tr("The render cannot go on"), QString(), QMessageBox::Ok, this);
		render_held_box->setObjectName("renderHeldBox");
		render_held_box->setModal(false);
	}
	render_held_box->setText(QtUtils::toQString(reason));
	render_held_box->show();
	updateRenderStatus();
}

void MainWindow::clearRenderHeld()
{
	if(render_held_reason.empty())
		return;
	render_held_reason.clear();
	if(render_held_box)
		render_held_box->hide();
	updateRenderStatus();
}

void MainWindow::updateQueueItemProgress()
{
	RenderQueueItem* item = render_queue.getCurrentItem();
	if(renderer.isNull() || !item)
		return;
	item->spp = renderer->impl->getSamplesPerPixel();
	item->elapsed_time = renderTimeElapsed();
}
