#pragma once

#include "render/geometry/HitInfo.h"

#include <string>
#include <vector>

class PrintOutput;
class Ray;
class ShouldCancelCallback;
namespace Veltra { class TaskManager; }

namespace js
{

class AABBox;

// The acceleration structure a mesh owns.
class Tree
{
public:
	virtual ~Tree() {}

	virtual void build(PrintOutput& print_output, ShouldCancelCallback& cancel, bool verbose, Veltra::TaskManager& task_manager) = 0;
	// Nearest hit distance, or -1.
	virtual double traceRay(const Ray& ray, HitInfo& hitinfo_out) const = 0;
	// Appends every hit along the ray.
	virtual void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const = 0;
	virtual const AABBox* getAABBox() const = 0;
	virtual std::string getName() const = 0;
};

} // namespace js
