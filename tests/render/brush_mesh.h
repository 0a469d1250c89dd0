// A hand-made brush model for the renderer's tests: faces given as corner
// lists, with vertices and edges shared where two faces meet.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mathlib.h"
#include "game/model.h"

struct BrushMesh {
    std::vector<BspVertex> verts;
    std::vector<BspEdge> edges = std::vector<BspEdge>(1);  // edge 0 is never named
    std::vector<int32_t> surfedges;
    std::vector<BspPlane> planes;
    std::vector<BspSurface> faces;
    Model model{};

    // Faces and planes are handed out by address: room for all a test makes.
    BrushMesh() {
        planes.reserve(64);
        faces.reserve(64);
    }

    int Vertex(const Vec3 p) {
        for (size_t i = 0; i < verts.size(); i++) {
            if (Vec_Compare(verts[i].position, p)) return (int)i;
        }
        BspVertex v;
        Vec_Copy(p, v.position);
        verts.push_back(v);
        return (int)verts.size() - 1;
    }

    int32_t SurfaceEdge(int a, int b) {
        for (size_t i = 1; i < edges.size(); i++) {
            if (edges[i].v[0] == b && edges[i].v[1] == a) return -(int32_t)i;
        }
        BspEdge e{};
        e.v[0] = (uint16_t)a;
        e.v[1] = (uint16_t)b;
        edges.push_back(e);
        return (int32_t)edges.size() - 1;
    }

    // The corners in order; the plane is taken from the first three.
    BspSurface* Face(const std::vector<std::vector<float>>& corners, int flags = 0) {
        BspPlane plane{};
        Vec3 a, b, c, ab, ac;
        for (int j = 0; j < 3; j++) {
            a[j] = corners[0][(size_t)j];
            b[j] = corners[1][(size_t)j];
            c[j] = corners[2][(size_t)j];
        }
        Vec_Subtract(b, a, ab);
        Vec_Subtract(c, a, ac);
        Vec_CrossProduct(ab, ac, plane.normal);
        Vec_Normalize(plane.normal);
        plane.dist = Vec_DotProduct(plane.normal, a);
        plane.type = 5;
        planes.push_back(plane);

        BspSurface face{};
        face.plane = &planes.back();
        face.flags = flags;
        face.firstedge = (int32_t)surfedges.size();
        face.numedges = (int32_t)corners.size();
        std::vector<int> index;
        for (const auto& p : corners) {
            Vec3 v = {p[0], p[1], p[2]};
            index.push_back(Vertex(v));
        }
        for (size_t i = 0; i < index.size(); i++)
            surfedges.push_back(SurfaceEdge(index[i], index[(i + 1) % index.size()]));
        faces.push_back(face);
        Link();
        return &faces.back();
    }

    // A face whose plane is turned so the eye sees its front.
    BspSurface* FaceSeenFrom(const std::vector<std::vector<float>>& corners, const Vec3 eye) {
        BspSurface* face = Face(corners);
        BspPlane* plane = face->plane;
        if (Vec_DotProduct(eye, plane->normal) - plane->dist < 0) {
            Vec_Negate(plane->normal);
            plane->dist = -plane->dist;
        }
        return face;
    }

    void Link() {
        model.vertexes = verts.data();
        model.numvertexes = (int32_t)verts.size();
        model.edges = edges.data();
        model.numedges = (int32_t)edges.size();
        model.surfedges = surfedges.data();
        model.surfaces = faces.data();
        model.nummodelsurfaces = (int32_t)faces.size();
        model.type = MODEL_BRUSH;
    }
};
