/*
 * Works out what a running render must do after scene edits, and writes those edits as an XML
 * document for network render nodes. classifyChangedNodes clears the summary and hands the nodes
 * of the root's changed-node set to classifyNodeChange, which judges a node by its type and dirty
 * flags and then descends into its children. Render settings are judged key by key against a
 * snapshot through compareRenderSettings. Classification just raises fields of one shared summary,
 * so the order of the nodes does not affect the result. buildUpdateDocument walks the same set by
 * itself and needs no classification first.
 */
#include "render/drivers/SceneChangeClassification.h"

#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"


namespace
{

using Veltra::SceneNodeRenderSettings;

// The set marker is left out of these comparisons: a key that becomes set to the value it already
// had is no difference.
bool differs(const Veltra::OptionalBool& a, const Veltra::OptionalBool& b) { return a.value != b.value; }
bool differs(const Veltra::OptionalInt& a, const Veltra::OptionalInt& b) { return a.value != b.value; }
bool differs(const Veltra::OptionalDouble& a, const Veltra::OptionalDouble& b) { return a.value != b.value; }
bool differs(const Veltra::OptionalVec3& a, const Veltra::OptionalVec3& b)
{
	return a.value.x != b.value.x || a.value.y != b.value.y || a.value.z != b.value.z;
}

// Keys come as pointers to members of one type T, so a settings comparison takes one call per
// value type.
template <class T>
bool anyDiffers(const SceneNodeRenderSettings& a, const SceneNodeRenderSettings& b, std::initializer_list<T SceneNodeRenderSettings::*> members)
{
	for(T SceneNodeRenderSettings::* m : members)
		if(differs(a.*m, b.*m))
			return true;
	return false;
}

bool regionListsDiffer(const SceneNodeRenderSettings& a, const SceneNodeRenderSettings& b)
{
	// The sizes must match before the loop, which indexes both lists by i. Regions are compared by
	// position, so swapping two different regions counts as a change.
	if(a.render_regions.size() != b.render_regions.size())
		return true;
	for(size_t i = 0; i < a.render_regions.size(); ++i)
	{
		const Veltra::RenderRegion& r = a.render_regions[i];
		const Veltra::RenderRegion& s = b.render_regions[i];
		if(r.x1 != s.x1 || r.y1 != s.y1 || r.x2 != s.x2 || r.y2 != s.y2)
			return true;
	}
	return false;
}

} // namespace


RenderSettingsComparison compareRenderSettings(const SceneNodeRenderSettings& a, const SceneNodeRenderSettings& b)
{
	typedef SceneNodeRenderSettings S;
	RenderSettingsComparison result;

	const bool channels = anyDiffers<Veltra::OptionalBool>(a, b, { &S::main_beauty_channel, &S::normals_channel,
		&S::normals_pre_bump_channel, &S::position_channel, &S::depth_channel, &S::material_id_channel, &S::object_id_channel,
		&S::albedo_channel, &S::foreground_channel, &S::material_masks, &S::object_masks, &S::direct_lighting_channel,
		&S::indirect_lighting_channel, &S::specular_reflection_lighting_channel, &S::refraction_lighting_channel,
		&S::transmission_lighting_channel, &S::emission_lighting_channel, &S::participating_media_lighting_channel,
		&S::sss_lighting_channel, &S::trace_through_trans_mats_for_channels, &S::map_normals_to_zero_one,
		&S::optimise_for_denoising });
	if(channels)
	{
		// Both fields are now set, so the other key lists need not be compared.
		result.needsWorldUpdate = true;
		result.channelsChanged = true;
	}
	else
	{
		// The keys of the channel test below are all in these lists too, which keeps
		// channelsChanged from being set without needsWorldUpdate; a key added there must be added
		// here as well. A new max_depth sets just this field, a new width sets both.
		result.needsWorldUpdate =
			anyDiffers<Veltra::OptionalBool>(a, b, { &S::bidirectional, &S::verbose, &S::metropolis, &S::aperture_diffraction,
				&S::render_foreground_alpha, &S::shadow_pass, &S::vignetting, &S::receiver_quad, &S::far_field_receiver,
				&S::spectral_output, &S::clamp_contributions, &S::gpu }) ||
			anyDiffers<Veltra::OptionalInt>(a, b, { &S::max_depth, &S::gpu_max_depth, &S::max_num_consec_rejections,
				&S::num_threads, &S::width, &S::height, &S::super_sample_factor, &S::receiver_num_wavelength_buckets,
				&S::spectral_output_num_wavelength_buckets, &S::compress_textures }) ||
			anyDiffers<Veltra::OptionalDouble>(a, b, { &S::large_mutation_prob, &S::max_change, &S::max_contribution }) ||
			anyDiffers<Veltra::OptionalVec3>(a, b, { &S::receiver_quad_pos, &S::receiver_quad_i, &S::receiver_quad_j });

		// Each of these changes the buffer's layout as well as the render.
		result.channelsChanged =
			anyDiffers<Veltra::OptionalBool>(a, b, { &S::render_foreground_alpha, &S::shadow_pass, &S::gpu }) ||
			anyDiffers<Veltra::OptionalInt>(a, b, { &S::width, &S::height, &S::super_sample_factor });
	}
	result.regionsChanged = regionListsDiffer(a, b);
	return result;
}


void classifyNodeChange(Veltra::SceneNode& node, Veltra::SceneNodeRoot& root, size_t num_buffer_layers,
	const SceneNodeRenderSettings* snapshot, bool merging, SceneChangeSummary& summary)
{
	const uint32_t flags = node.getDirtyFlags();
	if(flags != 0)
	{
		switch(node.getNodeType())
		{
		case Veltra::SceneNodeType_Material:
			// With a highest layer index of 2 the scene needs 2 + 1 = 3 layers, so a buffer of 1
			// or 4 sets channelsChanged and one of 3 does not. A material that is not under this
			// root gets the world update alone.
			summary.needsWorldUpdate = true;
			// An emission edit may use a light layer the buffer does not have (or no longer
			// use its highest one).
			if((flags & Veltra::SceneNodeDirtyFlag_Emission) && node.getRoot() == &root &&
				(size_t)root.getMaxLayerIndex() + 1 != num_buffer_layers)
				summary.channelsChanged = true;
			break;
		case Veltra::SceneNodeType_Camera:
		case Veltra::SceneNodeType_Mesh:
		case Veltra::SceneNodeType_Sphere:
		case Veltra::SceneNodeType_Medium:
		case Veltra::SceneNodeType_BackgroundSettings:
		case Veltra::SceneNodeType_ParametricSurface:
			summary.needsWorldUpdate = true;
			break;
		case Veltra::SceneNodeType_Scatter:
			if(!(flags & Veltra::SceneNodeDirtyFlag_Removed))
			{
				// A scatter still in the scene needs the rebuild with or without merging, and
				// leaves disableMerging alone.
				summary.needsFullRebuild = true;
				break;
			}
			[[fallthrough]]; // a removed scatter is handled like an object
		case Veltra::SceneNodeType_Model:
			if(merging)
			{
				summary.needsFullRebuild = true;
				summary.disableMerging = true;
			}
			else
				summary.needsWorldUpdate = true;
			break;
		case Veltra::SceneNodeType_SectionPlane:
			summary.needsFullRebuild = true;
			break;
		case Veltra::SceneNodeType_RenderSettings:
		{
			const SceneNodeRenderSettings& edited = static_cast<const SceneNodeRenderSettings&>(node);
			if(!snapshot)
				summary.needsWorldUpdate = true;
			else
			{
				const RenderSettingsComparison c = compareRenderSettings(*snapshot, edited);
				summary.needsWorldUpdate |= c.needsWorldUpdate;
				summary.channelsChanged |= c.channelsChanged;
				summary.regionsChanged |= c.regionsChanged;
			}
			break;
		}
		default: // root, tone mapping, rectangle light, metadata, displaced quad, curves
			break;
		}
		// Tested after the switch, so that this bit adds a rebuild for node types the switch
		// ignores too: flags 5 on a camera give a world update from the switch and a rebuild from
		// here.
		if(flags & 4)
			summary.needsFullRebuild = true;
	}

	// Outside the flags test, because a clean node may have dirty children. A node reached both
	// from the set and through its parent is classified twice, with the same outcome.
	for(Veltra::SceneNode::ChildIterator it = node.childBegin(); it != node.childEnd(); ++it)
		if(it->second.nonNull())
			classifyNodeChange(*it->second, root, num_buffer_layers, snapshot, merging, summary);
}


void classifyChangedNodes(Veltra::SceneNodeRoot& root, size_t num_buffer_layers, const SceneNodeRenderSettings* snapshot,
	bool merging, SceneChangeSummary& summary)
{
	summary = SceneChangeSummary();
	for(auto it = root.changed_nodes.begin(); it != root.changed_nodes.end(); ++it)
		if(it->first.nonNull())
			classifyNodeChange(*it->first, root, num_buffer_layers, snapshot, merging, summary);
}


std::string buildUpdateDocument(Veltra::SceneNodeRoot& root, const std::string& mesh_dir)
{
	std::string doc = "<update>\n";
	for(auto it = root.changed_nodes.begin(); it != root.changed_nodes.end(); ++it)
	{
		// Null entries are left out of the document; with no changed nodes it is just the opening
		// and closing update tags.
		Veltra::SceneNode* node = it->first.getPointer();
		if(!node)
			continue;
		doc += "<dirty_flags>" + StringUtils::uint32ToDecimal(node->getDirtyFlags()) + "</dirty_flags>\n";
		doc += "<node_update>\n";
		Veltra::BufferOStream stream;
		// Empty scene path and directories; joined to the empty directory, paths stay as stored.
		// Mesh data held in memory (an edited mesh) is written to mesh_dir and named there.
		XMLWriteContext context;
		context.absolute_paths = true;
		context.write_uids = true;
		context.mesh_dir = Veltra::String(mesh_dir);
		node->writeXML(stream, 0, context);
		doc += stream.getString();
		doc += "\n</node_update>\n";
	}
	doc += "</update>\n";
	return doc;
}
