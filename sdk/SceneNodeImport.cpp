#include "sdk/SceneNodeImport.h"

#include "sdk/SceneNodeVisitContext.h"
#include "core/Mutex.h"

namespace Veltra
{

void importNodesIntoScene(SceneNodeRoot& root, const Vector<SceneNodeRef>& nodes)
{
	Lock lock(root.mutex); // released on every way out, also by an exception

	// UIDs of the file become UIDs above every UID the scene has handed out.
	SceneNodeVisitContext offset_context(SceneNodeVisitContext::Kind_UIDOffset);
	offset_context.uid_offset = (int32_t)root.getNextUID();
	for(size_t i = 0; i < nodes.size(); ++i)
	{
		nodes[i]->traverse(offset_context);
		root.addNode(nodes[i]);
		root.added_node_count++;
		root.change_counter++;
	}

	SceneNodeVisitContext bind_context(SceneNodeVisitContext::Kind_BindReferences);
	root.traverse(bind_context);
}

} // namespace Veltra
