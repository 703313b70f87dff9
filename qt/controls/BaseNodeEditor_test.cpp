/*
 * Exercises writeNode through a minimal editor, against real scene roots and cameras. One group of
 * checks follows an accepted edit: value, dirty flags, the root's record of changes and the
 * signal. Another shows that a null node or one without a root stays untouched and silent. Lock
 * state is probed from a second thread while nodeChanged is being delivered, which tells the two
 * emit places apart.
 */
#include "qt/controls/BaseNodeEditor.h"

#include "sdk/SceneNodeCamera.h"
#include "core/TestUtils.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace
{

// An editor of one camera field, writing the way every editor does.
class TestEditor : public BaseNodeEditor
{
public:
	int getNodeType() override { return Veltra::SceneNodeType_Camera; }
	void setNode(Veltra::SceneNodeRef node_) override { node = node_; }

	bool edit(double focus, uint32_t flags, EmitPlace place = EmitAfterUnlock)
	{
		// The lambda runs inside writeNode, after the root was found and its mutex taken, so the
		// downcast is not reached for a null node.
		return writeNode(node, flags, [&] { node.downcast<Veltra::SceneNodeCamera>()->focus_distance = focus; }, place);
	}

	Veltra::SceneNodeRef node;
};

// Asks from another thread because the mutex is re-entrant: the thread that holds it could lock it
// again and would learn nothing.
bool lockedByAnotherThread(Mutex& mutex)
{
	return !TestUtils::freeForOtherThread(mutex);
}

} // namespace

TEST(BaseNodeEditor, AnEditOfASceneNodeIsRecordedAndReportedAfterUnlocking)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
	root->addNode(camera);
	// Adding the camera may itself record a change, so the list is emptied and the counter read
	// afterwards; what is found later then comes from the edit.
	root->clearChangedNodes();
	const uint64_t counter = root->change_counter;

	TestEditor editor;
	editor.setNode(camera);
	// Starts as true so that the check for false below passes only if the receiver ran and found
	// the mutex free.
	bool held_while_emitting = true;
	int received = 0;
	QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [&](Veltra::SceneNodeRef n) {
		++received;
		EXPECT_EQ(camera.getPointer(), n.getPointer());
		held_while_emitting = lockedByAnotherThread(root->mutex);
	});
	ASSERT_TRUE(editor.edit(2.5, 33));
	EXPECT_EQ(1, received);
	EXPECT_FALSE(held_while_emitting);
	EXPECT_EQ(2.5, camera->focus_distance);
	EXPECT_EQ(33u, camera->getDirtyFlags());
	EXPECT_TRUE(root->changed_nodes.contains(Veltra::SceneNodeRef(camera.getPointer())));
	EXPECT_EQ(counter + 1, root->change_counter);
}

TEST(BaseNodeEditor, ANodeOutsideASceneIsLeftAlone)
{
	Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
	const double focus = camera->focus_distance;
	TestEditor editor;
	QSignalSpy spy(&editor, &BaseNodeEditor::nodeChanged);
	editor.setNode(camera);
	// focus + 1 differs from the stored value, so a write that slipped through would show.
	EXPECT_FALSE(editor.edit(focus + 1, 1));
	EXPECT_EQ(focus, camera->focus_distance);
	EXPECT_EQ(0u, camera->getDirtyFlags());

	editor.setNode(Veltra::SceneNodeRef());
	EXPECT_FALSE(editor.edit(1, 1));
	EXPECT_EQ(0, spy.count());
}

// An editor that reports while it still holds the scene lock: a receiver that locks the same
// mutex does not block (it is re-entrant).
TEST(BaseNodeEditor, AReceiverLockingTheSceneWhileTheEditorHoldsItDoesNotBlock)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
	root->addNode(camera);

	TestEditor editor;
	editor.setNode(camera);
	bool held_while_emitting = false, received = false;
	QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [&](Veltra::SceneNodeRef) {
		held_while_emitting = lockedByAnotherThread(root->mutex);
		// The lambda is called directly by the emit, on the thread that already holds the mutex.
		// With a mutex that is not re-entrant the test would hang here.
		Lock lock(root->mutex);
		received = true;
	});
	ASSERT_TRUE(editor.edit(3.0, 1, BaseNodeEditor::EmitWhileLocked));
	EXPECT_TRUE(received);
	EXPECT_TRUE(held_while_emitting);
	EXPECT_FALSE(lockedByAnotherThread(root->mutex));
}

TEST(BaseNodeEditor, TheMetaObjectListsTheThreeSignalsInOrder)
{
	const QMetaObject& mo = BaseNodeEditor::staticMetaObject;
	std::vector<std::string> names;
	// Starting at methodOffset() skips the methods inherited from QWidget and QObject.
	for(int i = mo.methodOffset(); i < mo.methodCount(); ++i)
		if(mo.method(i).methodType() == QMetaMethod::Signal)
			names.push_back(mo.method(i).methodSignature().toStdString());
	EXPECT_EQ(std::vector<std::string>({ "nodeChanged(Veltra::SceneNodeRef)", "showNode(Veltra::SceneNodeRef)", "nodeAdded(Veltra::SceneNodeRef)" }),
		names);
	EXPECT_STREQ("QWidget", mo.superClass()->className());
}
