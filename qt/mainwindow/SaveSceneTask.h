#pragma once

#include "core/FileUtils.h"
#include "core/Reference.h"
#include "core/ScopedTempDir.h"
#include "core/Task.h"
#include "core/ThreadMessage.h"
#include "sdk/ProgressListener.h"
#include "sdk/SceneNode.h"
#include "sdk/XMLWriteUtils.h"

#include <cstdint>
#include <memory>
#include <string>

// A scene was written. Carries what the window needs to take the save as its own: the scene
// and its count of edits when it was copied for writing, so that an edit made since keeps the
// scene marked as modified.
class SceneSavedMessage : public ThreadMessage
{
public:
	explicit SceneSavedMessage(const std::string& msg_) : msg(msg_), change_counter(0), added_node_count(0), save_as(false) {}
	const std::string debugName() const override { return "SceneSavedMessage"; }

	std::string msg; // "Saved scene to '<path>'."
	Reference<Veltra::SceneNodeRoot> root;
	std::string path;
	uint64_t change_counter; // the root's counters at the copy
	uint64_t added_node_count;
	bool save_as; // the path is a new one for the scene
};

// A render queue was packed.
class QueuePackedMessage : public ThreadMessage
{
public:
	explicit QueuePackedMessage(const std::string& msg_) : msg(msg_) {}
	const std::string debugName() const override { return "QueuePackedMessage"; }

	std::string msg;
};

// Writes the scene as a plain scene file (".vls") or, for any other extension, as a packed
// archive holding the scene and its files. The scene is copied into memory under its lock and
// written without it, so edits made meanwhile neither tear the file nor race the writer.
// Reports only through the sink: GenericProgressMessage, WarningMessage (assets left out of
// the archive), then SceneSavedMessage, or ErrorMessage on failure.
class SaveSceneTask : public Veltra::Task, public Veltra::ProgressListener, public Veltra::WriteProgressListener
{
public:
	SaveSceneTask(const Reference<Veltra::SceneNodeRoot>& root, const std::string& scene_path, bool save_relative_paths,
		ThreadMessageSink* message_sink);

	void run(size_t thread_index) override;
	// Fractions of the current stage, mapped to the whole save: a plain save is its write; a
	// packed one is 0.3 writing and 0.7 packing.
	void progressUpdate(float fraction) override;
	void setWriteProgress(double fraction) override;

	Reference<Veltra::SceneNodeRoot> root;
	std::string scene_path;
	bool save_relative_paths;
	ThreadMessageSink* message_sink; // the window's; outlives the task manager's tasks
	std::string error_message;
	int stage; // 0 while the scene file is written, 1 while it is packed
	int packed; // 1 when the target is a packed archive
	bool save_as; // handed on in SceneSavedMessage

private:
	// Copies the scene for the path under the root's lock (nothing is posted while it is held:
	// the window may wait for that lock while it holds its message queue's); the counters go
	// to the message.
	void serialise(const std::string& path, bool absolute_paths, Veltra::SerialisedScene& out, SceneSavedMessage& saved);
	// Writes the copy, reporting progress over its files.
	void write(const Veltra::SerialisedScene& scene);

	float last_posted; // progress only rises
};

// Packs a plain queue file written for the purpose into the chosen archive; the queue's item
// scenes go in with their files. The temporary folder holding the plain file goes with the task.
class PackQueueTask : public Veltra::Task, public Veltra::ProgressListener
{
public:
	PackQueueTask(std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> temp_dir, const std::string& temp_queue_path,
		const std::string& output_path, ThreadMessageSink* message_sink);

	void run(size_t thread_index) override;
	void progressUpdate(float fraction) override;

	std::string temp_queue_path;
	std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> temp_dir; // removed with the task
	std::string output_path;
	ThreadMessageSink* message_sink;
	std::string error_message;
};

// Private temporary folders of packed saves: "veltra_temp_dir_" and six random characters,
// mode 0700, in the system's temporary folder.
std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> makePackingTempDir();
