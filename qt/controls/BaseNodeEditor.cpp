#include "qt/controls/BaseNodeEditor.h"

bool BaseNodeEditor::writeNode(const Veltra::SceneNodeRef& node, uint32_t dirty_flags, const std::function<void()>& write, EmitPlace emit_place)
{
	if(node.isNull())
		return false;
	Veltra::SceneNodeRoot* root = node->getRoot();
	if(!root)
		return false;
	{
		Lock lock(root->mutex);
		write();
		// Added to the flags the renderer has not taken yet: a radius edit after a move must not
		// drop the move's transform flag.
		node->setDirtyFlags(node->getDirtyFlags() | dirty_flags);
		if(emit_place == EmitWhileLocked)
		{
			emit nodeChanged(node);
			return true;
		}
	}
	if(emit_place != EmitNever)
		emit nodeChanged(node);
	return true;
}
