/*
 * Ray traces a scene with Embree on the CPU and returns the picture as RGBA bytes, top row first.
 * renderImage builds a Tracer, whose constructor loads the triangles and derives the camera, the
 * light and the scene-relative distances; render then shares bands of rows among threads. In a
 * band, camera samples become surfaces, light rays give each surface its sun and sky visibility, a
 * filter spreads these, and shading and tone mapping yield the bytes. What the constructor sets is
 * just read during rendering, so the threads need no lock: they share two atomic counters and
 * write separate rows.
 */
#include "ray_renderer.h"
#include <embree3/rtcore.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <sched.h>
#include <thread>
#include "app_error.h"

namespace {

constexpr float kPi = 3.14159265f;

// A xorshift generator. A state of zero would stay zero for good, so it is seeded from hash, which
// does not return zero.
struct Rng {
    std::uint32_t s;
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
        return static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
    }
};

// Mixes the bits so that neighbouring pixels and blocks get unrelated values. Zero mixes to zero
// and is returned as 1, for Rng's sake.
std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x ? x : 1u;
}

// Any two unit vectors perpendicular to n and to each other.
void basis(const Point3& n, Point3& a, Point3& b) {
    // The helper axis is chosen well away from n; a nearly parallel one would give a cross product
    // too short to normalise.
    a = std::fabs(n.x) > 0.5f ? Point3(0.0f, 1.0f, 0.0f) : Point3(1.0f, 0.0f, 0.0f);
    a = Normalize(CrossProd(a, n));
    // Already of unit length, as n and a are unit vectors at right angles.
    b = CrossProd(n, a);
}

// Leaves are cut out of their quads by the texture's alpha, for camera rays and shadow rays alike.
void cutoutFilter(const RTCFilterFunctionNArguments* args) {
    // The batch pointer that addTriangles stored. The filter is set just for batches with a
    // texture, so the texture needs no null test.
    const auto* b = static_cast<const RenderBatch*>(args->geometryUserPtr);
    for (unsigned i = 0; i < args->N; ++i) {
        // Embree marks live rays with -1; clearing the mark rejects the hit and lets the ray go on
        // to what lies behind.
        if (args->valid[i] != -1) continue;
        const unsigned prim = RTCHitN_primID(args->hit, args->N, i);
        const float hu = RTCHitN_u(args->hit, args->N, i), hv = RTCHitN_v(args->hit, args->N, i);
        const float w = 1.0f - hu - hv;
        // Triangles share no corners: triangle 5 uses entries 15, 16 and 17. Embree's u and v
        // weigh the second and third corner, and the remainder w the first.
        const std::size_t c = static_cast<std::size_t>(prim) * 3;
        const float u = b->u[c] * w + b->u[c + 1] * hu + b->u[c + 2] * hv;
        const float v = b->v[c] * w + b->v[c + 1] * hu + b->v[c + 2] * hv;
        if (!b->texture->solid(u, v)) args->valid[i] = 0;
    }
}

// The affinity mask counts the CPUs this process may use, which can be fewer than the machine has.
// The fallback may report 0, hence the minimum of 1.
int availableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Owns the Embree device and scene for one picture. The batches are referred to by pointer, so the
// geometry passed in must outlive the tracer.
class Tracer {
public:
    Tracer(const RenderGeometry& geo, const Shot& shot, const RenderSettings& settings) : geo_(geo), shot_(shot), settings_(settings) {
        device_ = rtcNewDevice(nullptr);
        if (!device_) throw AppError("the renderer cannot start Embree");
        scene_ = rtcNewScene(device_);
        rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_MEDIUM);
        for (const RenderBatch& b : geo.batches) {
            // Skipped batches get no geometry id, so ids and batch indices can differ; batchOf_
            // maps one to the other.
            if (b.triangles() == 0) continue;
            addTriangles(b.position, &b);
        }
        // Half the box's diagonal is the unit for the distances below, so small and large scenes
        // are treated alike. The lower limit keeps a box shrunk to a point from causing a division
        // by zero in surfaceOf.
        const Box3& box = geo.bounds;
        centre_ = box.IsEmpty() ? Point3(0, 0, 0) : box.Center();
        radius_ = box.IsEmpty() ? 1.0f : std::max(1e-6f, Length(box.pmax - box.pmin) * 0.5f);
        // Slightly below the scene's ground height, so that geometry lying at that height does not
        // coincide with the plane.
        groundZ_ = geo.groundZ - radius_ * 1e-3f;
        if (settings.ground) {
            // The quad reaches 12 radii from the centre, while surfaceOf has faded the ground
            // fully into the sky at 4, so its border does not show.
            const float r = radius_ * 12.0f;
            const Point3 c(centre_.x, centre_.y, groundZ_);
            groundQuad_ = {c + Point3(-r, -r, 0), c + Point3(r, -r, 0), c + Point3(r, r, 0),
                           c + Point3(-r, -r, 0), c + Point3(r, r, 0), c + Point3(-r, r, 0)};
            // The null batch is how surfaceOf recognises the ground.
            addTriangles(groundQuad_, nullptr);
        }
        // Must follow the last attached geometry and come before the first ray.
        rtcCommitScene(scene_);
        // With a radius of 100 the ray offset is 0.002, sky rays look 6 units far and sun rays
        // 250.
        eps_ = radius_ * 2e-5f;
        aoDistance_ = radius_ * 0.06f;
        shadowReach_ = radius_ * 2.5f;

        // The eye and target must differ, and the up vector must not run along the view, or the
        // cross product has no direction.
        forward_ = Normalize(shot.target - shot.eye);
        right_ = Normalize(CrossProd(forward_, shot.up));
        up_ = CrossProd(right_, forward_);
        tanV_ = std::tan(shot.fovY * 0.5f);
        // Scaled by the aspect ratio to keep pixels square: at 640 x 480 it is 4/3 of tanV_.
        tanH_ = tanV_ * static_cast<float>(shot.width) / static_cast<float>(shot.height);
        // The height of one pixel at distance 1; multiplied by a hit's distance it gives the
        // pixel's size on the surface, for choosing texture detail.
        pixelAngle_ = 2.0f * tanV_ / static_cast<float>(shot.height);
        // The light turns with the view: from the viewer's side, up and to the left.
        const Point3 toEye = Normalize(Point3(-forward_.x, -forward_.y, 0.0f) + Point3(1e-6f, 0, 0));
        // Points to the viewer's right. The tiny x added to toEye above leaves a usable direction
        // when the camera looks straight up or down.
        const Point3 side = Normalize(CrossProd(Point3(0, 0, 1), toEye));
        // Azimuth 0 puts the light behind the camera, and positive angles move it to the viewer's
        // left.
        const Point3 flat = toEye * std::cos(shot.lightAzimuth) - side * std::sin(shot.lightAzimuth);
        light_ = Normalize(flat * std::cos(shot.lightElevation) + Point3(0, 0, std::sin(shot.lightElevation)));
        // These two axes span the sun's disc, over which lightRays spreads its sun rays.
        basis(light_, lightA_, lightB_);
    }
    ~Tracer() {
        // The scene also frees the geometries, since addTriangles gave up its own references after
        // attaching them.
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }

    // The picture is made in bands of rows, each on one thread: centre samples first (the surface
    // under each pixel), then one shadow ray and two sky rays on every fourth pixel, filtered over a 5x5
    // neighbourhood of the same surface; pixels whose neighbours show another surface get three
    // more camera samples, shaded with the pixel's filtered light.
    std::vector<std::uint8_t> render() {
        const int w = shot_.width, h = shot_.height;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
        std::atomic<int> nextBand{0}, bandsDone{0};
        // Rounds up: 100 rows make three bands, the last with 4 rows.
        const int bands = (h + kBand - 1) / kBand;
        // The buffers declared here belong to one thread and are reused from band to band, which
        // is why each band resets them first.
        auto work = [&](bool caller) {
            std::vector<Surface> g;
            std::vector<float> vis, open, visF, openF;
            std::vector<std::uint8_t> sampled;
            std::vector<Point3> row(static_cast<std::size_t>(w));
            std::vector<int> edges;
            std::vector<float> spx, spy;
            std::vector<Surface> sub;
            // The atomic step hands each band to exactly one thread; a number past the last band
            // ends the loop.
            for (int band; (band = nextBand.fetch_add(1)) < bands;) {
                // Helpers skip this, so the progress callback runs on the thread that called
                // render.
                if (caller && settings_.progress) settings_.progress(static_cast<double>(bandsDone.load()) / bands);
                const int y0 = band * kBand, y1 = std::min(h, y0 + kBand);
                // Rows of the neighbouring bands are traced again as an apron, so the filter and
                // the edge test see the same neighbours on both sides of a seam. For the band from
                // 48 to 96 in a taller picture these are rows 46 to 97.
                const int a0 = std::max(0, y0 - kApron), a1 = std::min(h, y1 + kApron);
                const int rows = a1 - a0;
                g.assign(static_cast<std::size_t>(rows) * w, Surface{});
                vis.assign(g.size(), 1.0f);
                sampled.assign(g.size(), 0);
                open.assign(g.size(), 1.0f);
                for (int y = a0; y < a1; ++y)
                    for (int x = 0; x < w; x += 8) {
                        float px[8], py[8];
                        // Samples go through pixel centres. At a width of 20 the last packet
                        // starts at 16 and just its first 4 lanes count.
                        for (int k = 0; k < 8; ++k) px[k] = x + k + 0.5f, py[k] = y + 0.5f;
                        surfacesOf(px, py, std::min(8, w - x), &g[static_cast<std::size_t>(y - a0) * w + x]);
                    }
                for (int y = a0; y < a1; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y - a0) * w + x;
                        // Light rays on one pixel of each 2x2 block, a different one from block to
                        // block (a fixed one shows the blocks in penumbras); the filter fills the rest.
                        if (!g[i].hit || static_cast<std::uint32_t>((x & 1) | ((y & 1) << 1)) != pickOf(x >> 1, y >> 1)) continue;
                        // Block numbers come from picture coordinates, not band coordinates, so
                        // two bands that both trace an apron pixel get the same light for it.
                        lightRays(g[i], strata(x >> 1, y >> 1), vis[i], open[i]);
                        sampled[i] = 1;
                    }
                // The filter reads the raw values and writes to these copies; filtering in place
                // would feed smoothed values into later pixels.
                visF = vis;
                openF = open;
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y - a0) * w + x;
                        if (!g[i].hit) continue;
                        float sv = 0, so = 0, n = 0;
                        // The sampled pixel of each block near this one; a tent weight keeps the
                        // block pattern out of penumbras.
                        for (int by = (y - kApron) >> 1; by <= (y + kApron) >> 1; ++by)
                            for (int bx = (x - kApron) >> 1; bx <= (x + kApron) >> 1; ++bx) {
                                // Has to decode the pick as the sampling loop above does: bit 0 is
                                // the column in the block, bit 1 the row. Pick 2 in block (3, 4)
                                // is pixel (6, 9).
                                const std::uint32_t pick = pickOf(bx, by);
                                const int xx = bx * 2 + static_cast<int>(pick & 1u), yy = by * 2 + static_cast<int>(pick >> 1);
                                const int dx = xx - x, dy = yy - y;
                                // A block that overlaps the window may have its sampled pixel
                                // outside the window, the picture or the traced rows.
                                if (yy < a0 || yy >= a1 || xx < 0 || xx >= w || std::abs(dx) > kApron || std::abs(dy) > kApron) continue;
                                const std::size_t j = static_cast<std::size_t>(yy - a0) * w + xx;
                                // Light is not carried across depth steps, creases or from one
                                // object to another, which would blur shadows over outlines.
                                if (!sampled[j] || !sameSurface(g[i], g[j], 0.03f, 0.8f)) continue;
                                // The pixel itself weighs 3 * 3 = 9, one 2 columns and 1 row away
                                // 1 * 2 = 2.
                                const float wt = static_cast<float>((kApron + 1 - std::abs(dx)) * (kApron + 1 - std::abs(dy)));
                                sv += vis[j] * wt, so += open[j] * wt, n += wt;
                            }
                        if (n == 0.0f) { // a thin thing with no sampled neighbour of its own
                            // lightRays overwrites both sums, so a weight of 1 passes them on
                            // unchanged.
                            lightRays(g[i], strata(x >> 1, y >> 1), sv, so);
                            n = 1.0f;
                        }
                        visF[i] = sv / n;
                        openF[i] = so / n;
                    }
                for (int y = y0; y < y1; ++y) {
                    // Edge pixels of the row get three more samples each, traced together in
                    // packets of eight (neighbouring edge pixels' rays run alike).
                    edges.clear(), spx.clear(), spy.clear();
                    for (int x = 0; x < w; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y - a0) * w + x;
                        row[static_cast<std::size_t>(x)] = shade(g[i], visF[i], openF[i]);
                        bool edge = false;
                        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                        for (int k = 0; k < 4 && !edge; ++k) {
                            if (nx[k] < 0 || nx[k] >= w || ny[k] < a0 || ny[k] >= a1) continue;
                            // Tighter limits than the filter's 0.03 and 0.8, so smaller steps and
                            // creases already count as edges to smooth.
                            edge = !sameSurface(g[i], g[static_cast<std::size_t>(ny[k] - a0) * w + nx[k]], 0.02f, 0.9f);
                        }
                        if (!edge) continue;
                        edges.push_back(x);
                        // Seeded by position alone, so the picture does not depend on which thread
                        // makes the row or on how many there are.
                        Rng rng{hash(static_cast<std::uint32_t>(y) * 3571u + static_cast<std::uint32_t>(x) * 6007u + 7u)};
                        // Each extra sample falls at random in its own quarter of the pixel: 1
                        // upper right, 2 lower left, 3 lower right. The centre sample stands in
                        // for the upper left.
                        for (int k = 1; k < 4; ++k) {
                            spx.push_back(x + ((k & 1) + rng.next()) * 0.5f);
                            spy.push_back(y + ((k >> 1) + rng.next()) * 0.5f);
                        }
                    }
                    // Three consecutive entries per edge pixel: those of edges[e] start at e * 3,
                    // which the averaging below relies on.
                    sub.resize(spx.size());
                    for (std::size_t k = 0; k < spx.size(); k += 8)
                        surfacesOf(&spx[k], &spy[k], static_cast<int>(std::min<std::size_t>(8, spx.size() - k)), &sub[k]);
                    for (std::size_t e = 0; e < edges.size(); ++e) {
                        const int x = edges[e];
                        const std::size_t i = static_cast<std::size_t>(y - a0) * w + x;
                        Point3& c = row[static_cast<std::size_t>(x)];
                        // The light is reused from the centre sample, so the extra samples cost
                        // camera rays but no light rays. The four colours are averaged while still
                        // linear, before toByte bends them.
                        for (int k = 0; k < 3; ++k) c += shade(sub[e * 3 + static_cast<std::size_t>(k)], visF[i], openF[i]);
                        c = c / 4.0f;
                    }
                    for (int x = 0; x < w; ++x) {
                        const Point3& c = row[static_cast<std::size_t>(x)];
                        std::uint8_t* p = &out[(static_cast<std::size_t>(y) * w + x) * 4];
                        p[0] = toByte(c.x);
                        p[1] = toByte(c.y);
                        p[2] = toByte(c.z);
                        p[3] = 255;
                    }
                }
                bandsDone.fetch_add(1);
            }
        };
        // Zero or a negative setting means one thread for each available CPU.
        const int n = settings_.threads > 0 ? settings_.threads : availableCpus();
        // The start is reported before the helpers run: on a small picture they can take every
        // band before the calling thread takes one.
        if (settings_.progress) settings_.progress(0.0);
        std::vector<std::thread> pool;
        // Counts from 1 because the calling thread works too, and starts no more threads than
        // there are bands.
        for (int i = 1; i < std::min(n, bands); ++i) pool.emplace_back(work, false);
        work(true);
        // The helpers use this function's local variables by reference, so all must finish before
        // it returns.
        for (std::thread& t : pool) t.join();
        return out;
    }

private:
    // Copies the corners into buffers that Embree owns. Corners are numbered in order without
    // sharing, so a hit's triangle number times 3 indexes the batch's own arrays.
    unsigned addTriangles(const std::vector<Point3>& corners, const RenderBatch* b) {
        const std::size_t n = corners.size() / 3;
        RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), n * 3));
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), n));
        if (!v || !idx) throw AppError("the renderer ran out of memory for the scene");
        for (std::size_t i = 0; i < n * 3; ++i) {
            v[i * 3] = corners[i].x;
            v[i * 3 + 1] = corners[i].y;
            v[i * 3 + 2] = corners[i].z;
            idx[i] = static_cast<unsigned>(i);
        }
        if (b) {
            // Embree takes a pointer to non-const data; cutoutFilter casts it back to const and
            // just reads.
            rtcSetGeometryUserData(g, const_cast<RenderBatch*>(b));
            // Other batches go without a filter, which spares their hits a callback.
            if (b->texture && b->texture->cutout) {
                rtcSetGeometryIntersectFilterFunction(g, cutoutFilter);
                rtcSetGeometryOccludedFilterFunction(g, cutoutFilter);
            }
        }
        rtcCommitGeometry(g);
        const unsigned id = rtcAttachGeometry(scene_, g);
        // The scene holds its own reference from the attach on.
        rtcReleaseGeometry(g);
        // The table follows the ids Embree hands out and fills gaps with null.
        if (id >= batchOf_.size()) batchOf_.resize(id + 1, nullptr);
        batchOf_[id] = b;
        return id;
    }

    // A linear value of 1 becomes 1 / 1.15 = 0.87 and ends as byte 239; full white is reached at
    // about 1.18.
    static std::uint8_t toByte(float linear) {
        // A soft shoulder instead of a hard clip, then the display's gamma from a table.
        static const auto table = [] {
            // Built once, on first use; C++ makes the other threads wait for a static's
            // initialisation.
            std::vector<std::uint8_t> t(4096);
            for (std::size_t i = 0; i < t.size(); ++i)
                t[i] = static_cast<std::uint8_t>(std::pow(static_cast<float>(i) / 4095.0f, 1.0f / 2.2f) * 255.0f + 0.5f);
            return t;
        }();
        const float c = std::clamp(linear / (1.0f + 0.15f * linear), 0.0f, 1.0f);
        return table[static_cast<std::size_t>(c * 4095.0f + 0.5f)];
    }

    // Directions at or below the horizon get the horizon colour. The square root makes the change
    // quickest near the horizon: at d.z = 0.25 the colour is already halfway to the zenith's.
    Point3 sky(const Point3& d) const {
        const float t = std::clamp(d.z, 0.0f, 1.0f);
        const Point3 horizon(0.80f, 0.82f, 0.84f), zenith(0.50f, 0.58f, 0.68f);
        return horizon + (zenith - horizon) * std::sqrt(t);
    }

    // What one camera sample met; the defaults describe a miss. ng is the triangle's own normal,
    // turned to the viewer, and n the smooth one on the same side. fade is set for the ground
    // alone.
    struct Surface {
        bool hit = false, translucent = false;
        unsigned geom = 0, prim = 0;
        float t = 0.0f, fade = 0.0f;
        Point3 dir, ng, n, albedo;
    };
    // kApron is both the filter's reach and the extra rows per band, and these must agree.
    // lightRays traces four rays in all and weighs a sky ray as one half, so a change to kSunRays
    // needs changes there too.
    static constexpr int kBand = 48, kApron = 2, kSunRays = 2;
    // Light that reaches even fully occluded places, off the leaves and the wall around them.
    static constexpr float kBounce = 0.2f;

    // Two misses count as the same surface. The depth limit is a fraction of a's distance: 0.03 at
    // distance 100 allows a difference below 3.
    static bool sameSurface(const Surface& a, const Surface& b, float depth, float normal) {
        if (a.hit != b.hit) return false;
        if (!a.hit) return true;
        if (a.geom != b.geom) return false;
        // Leaves: a few triangles each, in order.
        if (a.translucent && (a.prim > b.prim ? a.prim - b.prim : b.prim - a.prim) > 3) return false;
        return std::fabs(a.t - b.t) < depth * a.t && DotProd(a.n, b.n) > normal;
    }

    Point3 rayDir(float px, float py) const {
        // Maps the picture to -1..1 on both axes, with y turned round because rows count
        // downwards; the picture's middle gives forward_.
        const float sx = (2.0f * px / shot_.width - 1.0f) * tanH_, sy = (1.0f - 2.0f * py / shot_.height) * tanV_;
        return Normalize(forward_ + right_ * sx + up_ * sy);
    }

    // Up to eight camera samples traced as one packet: neighbouring camera rays share most of
    // their path through the tree.
    void surfacesOf(const float* px, const float* py, int count, Surface* out) const {
        alignas(32) int valid[8];
        alignas(32) RTCRayHit8 rh;
        Point3 dirs[8];
        for (int k = 0; k < 8; ++k) {
            // Lanes past count are switched off but still filled, so that no uninitialised values
            // enter the packet.
            valid[k] = k < count ? -1 : 0;
            dirs[k] = k < count ? rayDir(px[k], py[k]) : forward_;
            rh.ray.org_x[k] = shot_.eye.x, rh.ray.org_y[k] = shot_.eye.y, rh.ray.org_z[k] = shot_.eye.z;
            rh.ray.dir_x[k] = dirs[k].x, rh.ray.dir_y[k] = dirs[k].y, rh.ray.dir_z[k] = dirs[k].z;
            rh.ray.tnear[k] = 0.0f, rh.ray.tfar[k] = 1e30f, rh.ray.time[k] = 0.0f;
            rh.ray.mask[k] = 0xffffffffu, rh.ray.id[k] = 0, rh.ray.flags[k] = 0;
            // Embree leaves this field alone on a miss, so it must start as invalid for surfaceOf
            // to tell a miss from a hit.
            rh.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
        }
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        // Tells Embree that the rays run alike, which lets it choose a traversal suited to that.
        ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        rtcIntersect8(valid, scene_, &ctx, &rh);
        for (int k = 0; k < count; ++k)
            out[k] = surfaceOf(dirs[k], rh.hit.geomID[k], rh.hit.primID[k], rh.hit.u[k], rh.hit.v[k],
                               Point3(rh.hit.Ng_x[k], rh.hit.Ng_y[k], rh.hit.Ng_z[k]), rh.ray.tfar[k]);
    }

    Surface surfaceOf(const Point3& dir, unsigned geomID, unsigned primID, float hu, float hv, const Point3& rawNg, float t) const {
        Surface s;
        s.dir = dir;
        // The direction is already stored, as shade needs it to colour the sky.
        if (geomID == RTC_INVALID_GEOMETRY_ID) return s;
        s.hit = true;
        s.geom = geomID;
        s.prim = primID;
        s.t = t;
        Point3 ng = Normalize(rawNg);
        // Leaves are seen from both sides, so the normal is turned towards the viewer.
        if (DotProd(ng, dir) > 0.0f) ng = -ng;
        s.ng = ng;
        s.n = ng;
        s.albedo = Point3(0.55f, 0.55f, 0.53f);
        const RenderBatch* b = batchOf_[geomID];
        if (b) {
            const std::size_t c = static_cast<std::size_t>(primID) * 3;
            const float w = 1.0f - hu - hv;
            Point3 n = b->normal[c] * w + b->normal[c + 1] * hu + b->normal[c + 2] * hv;
            // Corner normals can cancel out when blended; the triangle's normal then takes over.
            n = LengthSquared(n) > 0.0f ? Normalize(n) : ng;
            // Keeps the smooth normal on the seen side, even where the corner normals point away
            // from the viewer.
            if (DotProd(n, ng) < 0.0f) n = -n;
            s.n = n;
            s.albedo = b->color[c] * w + b->color[c + 1] * hu + b->color[c + 2] * hv;
            if (b->texture) {
                const float u = b->u[c] * w + b->u[c + 1] * hu + b->u[c + 2] * hv;
                const float v = b->v[c] * w + b->v[c + 1] * hu + b->v[c + 2] * hv;
                // Texels under the pixel's footprint, widened on surfaces seen at a slant.
                const float slant = std::max(0.2f, std::fabs(DotProd(ng, dir)));
                // Each doubling of the distance adds one level. The limit of 0.2 on slant caps the
                // widening at about 1.2 levels on surfaces seen edge on.
                const float lod = b->lodBase[primID] + std::log2(s.t * pixelAngle_ * 0.7f / std::sqrt(slant));
                float tex[4];
                b->texture->sample(u, v, lod, tex);
                // Where the sample is almost fully transparent the division would blow up, so the
                // blended corner colour stays as it is.
                if (tex[3] > 1e-4f) s.albedo = s.albedo * Point3(tex[0], tex[1], tex[2]) / tex[3];
            }
            s.translucent = b->translucent;
        } else {
            // The ground fades into the sky far from the scene.
            const Point3 p = shot_.eye + dir * s.t;
            // The horizontal distance in scene radii: no fade up to 1.6, half at 2.8, full from 4,
            // eased at both ends.
            const float d = Length(Point3(p.x - centre_.x, p.y - centre_.y, 0.0f)) / radius_;
            float fade = std::clamp((d - 1.6f) / 2.4f, 0.0f, 1.0f);
            s.fade = fade * fade * (3.0f - 2.0f * fade);
        }
        return s;
    }

    // Where in its sample pattern a 2x2 block takes its light rays: an ordered 4x4 dither of
    // blocks picks an entry of a low-discrepancy sequence, so that the blocks a pixel's filter
    // reaches cover the sun's disc and the sky evenly instead of by chance.
    struct Strata {
        // All three lie between 0 and 1: u1 sets the distance from the disc's centre for sun and
        // sky rays, u2 the sun rays' angle and u3 the sky rays' angle.
        float u1, u2, u3;
    };
    static Strata strata(int bx, int by) {
        // Holds 0 to 15 once each, arranged so that neighbouring blocks get entries far apart in
        // the sequence.
        static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        const float i = static_cast<float>(kBayer[by & 3][bx & 3]) + 0.5f;
        // A hash per 4x4 tile turns the pattern so that it does not repeat visibly.
        const std::uint32_t h = hash(static_cast<std::uint32_t>(by >> 2) * 92821u + static_cast<std::uint32_t>(bx >> 2) * 68917u + 3u);
        const float r = static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
        auto frac = [](float v) { return v - std::floor(v); };
        // Multiplying by irrational steps and keeping the fraction spreads the 16 entries evenly.
        // With r = 0, block (1, 0) has i = 8.5 and u1 = frac(6.416) = 0.416.
        return {frac(i * 0.7548776662f + r), frac(i * 0.5698402910f + r * 1.618034f), frac(i * 0.4142135624f + r * 2.414214f)};
    }
    // The sampling loop and the filter both call this to find a block's sampled pixel, so it must
    // depend on the block's numbers alone. Block (0, 0) hashes to 1, its upper right pixel.
    static std::uint32_t pickOf(int bx, int by) {
        return hash(static_cast<std::uint32_t>(by) * 65537u + static_cast<std::uint32_t>(bx)) & 3u;
    }

    // Two rays towards points of the sun's disc, from the side the light falls on, and two
    // cosine-weighted sky rays blocked within a short reach: one packet of four from one point.
    void lightRays(const Surface& s, const Strata& q, float& vis, float& open) const {
        const Point3 p = shot_.eye + s.dir * s.t;
        alignas(16) int valid[4];
        alignas(16) RTCRay4 r;
        Point3 ta, tb;
        basis(s.n, ta, tb);
        for (int i = 0; i < 4; ++i) {
            // Lifted off the surface on the viewer's side, or rounding could make the ray hit the
            // triangle it starts from.
            Point3 o = p + s.ng * eps_, d;
            float reach = aoDistance_;
            valid[i] = -1;
            if (i < kSunRays) {
                // Strata of the disc's angle, the radius from the sequence.
                const float sa = (q.u2 + static_cast<float>(i)) * (2.0f * kPi / kSunRays);
                // The square root spreads points evenly over the disc's area, and the second ray
                // uses 1 - u1, so one near the centre is paired with one near the rim.
                const float spread = 0.045f * std::sqrt(i & 1 ? 1.0f - q.u1 : q.u1);
                d = Normalize(light_ + lightA_ * (spread * std::cos(sa)) + lightB_ * (spread * std::sin(sa)));
                reach = shadowReach_;
                const float gl = DotProd(s.ng, d);
                if (gl <= 0.0f) {
                    // The sun is behind the leaf, so the ray starts on the far side and the leaf
                    // does not shadow itself; shade uses the result for light passing through.
                    // Opaque surfaces drop the ray, which then counts as blocked.
                    if (s.translucent) o = p - s.ng * eps_;
                    else valid[i] = 0;
                }
            } else {
                // Two strata of the disc's radius, half a turn apart.
                const int k = i - kSunRays;
                // The first ray takes r1 from 0 to 0.5, near the normal, the second from 0.5 to 1,
                // nearer the horizon.
                const float r1 = (k + q.u1) * 0.5f, phi = 2.0f * kPi * (q.u3 + 0.5f * k);
                const float rr = std::sqrt(r1);
                d = ta * (rr * std::cos(phi)) + tb * (rr * std::sin(phi)) + s.n * std::sqrt(std::max(0.0f, 1.0f - r1));
                // The smooth normal can tilt the ray below the real triangle; mirroring it at the
                // triangle's plane brings it back to the open side.
                if (DotProd(d, s.ng) <= 0.0f) d = d - s.ng * (2.0f * DotProd(d, s.ng));
            }
            r.org_x[i] = o.x, r.org_y[i] = o.y, r.org_z[i] = o.z;
            r.dir_x[i] = d.x, r.dir_y[i] = d.y, r.dir_z[i] = d.z;
            r.tnear[i] = eps_, r.tfar[i] = reach, r.time[i] = 0.0f, r.mask[i] = 0xffffffffu, r.id[i] = 0, r.flags[i] = 0;
        }
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        rtcOccluded4(valid, scene_, &ctx, &r);
        vis = 0.0f, open = 0.0f;
        for (int i = 0; i < 4; ++i) {
            // Embree sets tfar to minus infinity for a blocked ray. A lane that was switched off
            // keeps its positive reach, so the mark must be tested as well.
            const bool free = valid[i] && r.tfar[i] >= 0.0f;
            if (i < kSunRays) vis += free ? 1.0f / kSunRays : 0.0f;
            else open += free ? 0.5f : 0.0f;
        }
    }

    Point3 shade(const Surface& s, float vis, float open) const {
        if (!s.hit) return sky(s.dir);
        const Point3 sun(2.3f, 2.15f, 1.95f), ambient(0.5f, 0.54f, 0.6f), through(1.1f, 1.25f, 0.6f);
        // The smooth normal sets the brightness and the real one decides which side is lit, so
        // smoothing cannot bring sunlight to a triangle that faces away.
        const float nl = DotProd(s.n, light_), gl = DotProd(s.ng, light_);
        const float front = gl > 0.0f ? std::max(nl, 0.0f) : 0.0f;
        // Light through a leaf from behind: a little of it, warmer.
        const float back = s.translucent && gl < 0.0f ? std::max(-nl, 0.0f) * 0.35f : 0.0f;
        // With open at 0 a fifth of the ambient light remains, at 0.5 three fifths. front and back
        // are not both above zero, so the one vis value serves whichever side the sun is on.
        Point3 colour = s.albedo * (sun * (front * vis) + ambient * (kBounce + (1.0f - kBounce) * open)) + s.albedo * through * sun * (back * vis);
        // Blends towards the sky in the same direction, so the ground has no visible end.
        if (s.fade > 0.0f) colour = colour * (1.0f - s.fade) + sky(s.dir) * s.fade;
        return colour;
    }

    const RenderGeometry& geo_;
    Shot shot_;
    RenderSettings settings_;
    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    // Indexed by Embree geometry id; null stands for the ground.
    std::vector<const RenderBatch*> batchOf_;
    std::vector<Point3> groundQuad_;
    Point3 centre_;
    float radius_ = 1.0f, groundZ_ = 0.0f, eps_ = 1e-4f, aoDistance_ = 1.0f, shadowReach_ = 1e30f;
    Point3 forward_, right_, up_, light_, lightA_, lightB_;
    float tanH_ = 1.0f, tanV_ = 1.0f, pixelAngle_ = 0.001f;
};

} // namespace

// Returns width * height * 4 bytes once every band is done. Width and height must be at least 1.
// An AppError reports that Embree could not start or ran out of memory for the scene.
std::vector<std::uint8_t> renderImage(const RenderGeometry& geometry, const Shot& shot, const RenderSettings& settings) {
    Tracer tracer(geometry, shot, settings);
    return tracer.render();
}
