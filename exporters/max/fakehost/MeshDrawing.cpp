/*
 * Walks the three edges of each face and sends every visible one to the window as its own
 * two-point line, so an edge visible in two faces is drawn and counted twice.
 */
#include "exporters/max/fakehost/MeshDrawing.h"

namespace MaxSDK
{

int renderMesh(Mesh& mesh, GraphicsWindow& gw, const Rect*, int compFlags, MeshDrawRecord* record)
{
	int segments = 0;
	for(int f = 0; f < mesh.getNumFaces(); ++f)
	{
		const Face& face = mesh.faces[f];
		for(int e = 0; e < 3; ++e)
		{
			if(!face.getEdgeVis(e))
				continue;
			// Edge 2 wraps round: (2 + 1) % 3 = 0 joins the last corner to the first.
			const Point3 line[2] = { mesh.getVert((int)face.v[e]), mesh.getVert((int)face.v[(e + 1) % 3]) };
			gw.polyline(2, line, nullptr, 0, nullptr);
			++segments;
		}
	}
	if(record)
	{
		record->flags = compFlags;
		record->segments = segments;
	}
	return segments;
}

} // namespace MaxSDK
