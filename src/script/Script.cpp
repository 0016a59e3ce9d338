#include "script/Script.h"

#include "scene/Scene.h"
#include "scene/SceneRegistry.h"

#include <cmath>

namespace dp {

LogFile::LogFile(const char*) {}
void LogFile::write(const char*, ...) {}

Script::Script() : registry(&sceneRegistry()) {}
Script::~Script() = default;

TimelineEvent* Script::addEvent(const TimelineEvent& event) {
    if (!events) events = std::make_unique<PtrList<TimelineEvent>>();
    ownedEvents.push_back(std::make_unique<TimelineEvent>(event));
    events->append(ownedEvents.back().get());
    return ownedEvents.back().get();
}

Slide* Script::addSlide(const Slide& slide) {
    if (!slides) slides = std::make_unique<PtrList<Slide>>();
    ownedSlides.push_back(std::make_unique<Slide>(slide));
    slides->append(ownedSlides.back().get());
    return ownedSlides.back().get();
}

void Script::finishTables() {
    eventTable.clear();
    slideTable.clear();
    if (events)
        for (auto* n = events->head; n; n = n->next) eventTable.push_back(n->item);
    if (slides)
        for (auto* n = slides->head; n; n = n->next) slideTable.push_back(n->item);
}

// Placeholder until the compiler lands: an unreadable script leaves every default.
void Script::compile(FileReader&, FileSystem*) {
    if (!events) events = std::make_unique<PtrList<TimelineEvent>>();
    if (!slides) slides = std::make_unique<PtrList<Slide>>();
    finishTables();
}

void Script::compileLine(std::int32_t, const char*, FileSystem*) {}

void Script::runTimeline(std::int32_t t) {
    for (std::int32_t i = 0; i < slideCount(); ++i) {
        Slide& s = *slideTable[std::size_t(i)];
        if (t < s.startTime || s.finished) continue;
        float value = s.toValue;
        if (t < s.endTime) {
            const double span = double(s.endTime) - double(s.startTime);
            value = float(double(s.fromValue) + (double(t) - double(s.startTime)) *
                                                    (double(s.toValue) - double(s.fromValue)) / span);
        } else {
            s.finished = true;
        }
        s.scene->commandFloat(s.paramName, value);
    }
    for (std::int32_t i = 0; i < eventCount(); ++i) {
        TimelineEvent& e = *eventTable[std::size_t(i)];
        if (t < e.time || e.fired) continue;
        e.fired = true;
        Scene& scene = *e.scene;
        switch (e.kind) {
        case EventKind::Show:
            scene.active = true;
            scene.layer = std::int32_t(e.floatValue);
            break;
        case EventKind::Hide: scene.active = false; break;
        case EventKind::CommandString: scene.commandString(e.paramName, e.textValue); break;
        case EventKind::CommandFloat: scene.commandFloat(e.paramName, e.floatValue); break;
        case EventKind::SetupString: scene.setupString(e.paramName, e.textValue); break;
        case EventKind::SetupFloat: scene.setupFloat(e.paramName, e.floatValue); break;
        case EventKind::Timer: scene.timeOffset = std::int32_t(e.floatValue) - e.time; break;
        }
    }
}

} // namespace dp
