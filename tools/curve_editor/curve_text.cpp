#include "curve_text.h"

#include <charconv>

std::vector<Anchor> anchors_of(const Curve& curve) {
    std::vector<Anchor> anchors;
    anchors.reserve(curve.points.size());
    for (const CurvePoint* point : curve.points) {
        anchors.push_back(Anchor{point->left, point->middle, point->right});
    }
    return anchors;
}

void fill_curve(Curve& curve, const std::vector<Anchor>& anchors) {
    // Points are reused where there are some already: a drag refills the curve every frame.
    while (curve.points.size() > anchors.size()) {
        delete curve.points.back();
        curve.points.pop_back();
    }
    curve.points.reserve(anchors.size());
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        if (i < curve.points.size()) {
            CurvePoint& point = *curve.points[i];
            point.left = a.left;
            point.middle = a.middle;
            point.right = a.right;
            point.t = 0.0f;
        } else {
            curve.points.push_back(new CurvePoint(a.left, a.middle, a.right));
        }
    }
    curve.normalize();
}

namespace {

void append_number(std::string& text, float value) {
    // Shortest form: 9 significant digits and an exponent at most, sign included.
    char buffer[32];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

void append_vec(std::string& text, Vec2 v) {
    append_number(text, v.x);
    text += ' ';
    append_number(text, v.y);
}

} // namespace

std::string curve_text(const std::vector<Anchor>& anchors) {
    std::string text;
    text.reserve(anchors.size() * 64);
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        // The first line has no left handle: the game reads it as (0, 0).
        if (i > 0) {
            append_vec(text, a.left);
            text += ' ';
        }
        append_vec(text, a.middle);
        text += ' ';
        append_vec(text, a.right);
        text += '\n';
    }
    return text;
}
