// frame.cpp -- the fixed OpenGL state, the playfield projection and the composition of a frame
#include "frame.h"

#include <GL/gl.h>

#include "entity.h"
#include "game_session.h"
#include "hooks.h"
#include "particles.h"
#include "shapes.h"
#include "vector_font.h"

namespace {

// The far corner is 639 x 479, not 640 x 480: the playfield has always been mapped this way.
constexpr double playfieldRight = 639.0;
constexpr double playfieldBottom = 479.0;
// The near plane is the float nearest -0.1 widened, not the double -0.1.
constexpr double nearPlane = double(-0.1f);
constexpr double farPlane = 4.0;

constexpr int32_t gameOverPromptFrames = 120;

void loadPlayfieldProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, playfieldRight, playfieldBottom, 0.0, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void drawEntities() {
    for (int32_t i = 0; i < entityTable.drawListCount; ++i) {
        Entity* entity = entityAt(entityTable.drawList[i]);
        if (entity == nullptr || entity->active == 0)
            continue;
        // The draw operations leave their transform behind; the reload isolates them.
        glLoadIdentity();
        entity->draw();
    }
}

void drawSpareShips() {
    glVertexPointer(2, VertexType, 0, shapeTable.ship.vertices);
    for (int32_t i = 0; i < game.lives; ++i) {
        glPushMatrix();
        glTranslatef(static_cast<float>(126 + 25 * i), 37.0f, 0.0f);
        glDrawArrays(GL_LINES, 0, shapeTable.ship.vertexCount);
        glPopMatrix();
    }
}

void drawTitleTexts() {
    // The prompt blinks with the wall clock, half a second on and half off, whatever the tick.
    if (clocks().milliseconds() % 1000 < 500)
        drawText(140.0f, 120.0f, 1.0f, "PRESS FIRE TO START");
    drawText(230.0f, 70.0f, 1.0f, "ROCKBLAST");
    // The padding puts every action word at character 14, x = 400. The legend names H for
    // hyperspace although the key read is Shift; it is kept as the game has always shown it.
    drawText(120.0f, 230.0f, 1.0f, "LEFT RIGHT    TURN");
    drawText(120.0f, 260.0f, 1.0f, "UP            THRUST");
    drawText(120.0f, 290.0f, 1.0f, "SPACE         FIRE");
    drawText(120.0f, 320.0f, 1.0f, "H             HYPERSPACE");
    drawText(120.0f, 350.0f, 1.0f, "P             PAUSE");
    drawText(120.0f, 380.0f, 1.0f, "ESC           QUIT");
    drawText(500.0f, 450.0f, 0.75f, "BUILD 1");
}

void drawGameOverTexts() {
    drawText(220.0f, 230.0f, 1.0f, "GAME OVER");
    // Counted in drawn frames, not ticks: the delay before the fire key is accepted depends on
    // the frame rate. The session reads the same counter to let the fire key through.
    if (game.gameOverTicks < gameOverPromptFrames)
        ++game.gameOverTicks;
    if (game.gameOverTicks >= gameOverPromptFrames)
        drawText(208.0f, 300.0f, 1.0f, "PRESS FIRE");
}

} // namespace

bool initGraphics(AppWindow* window, const int32_t* keys) {
    game.window = window;
    game.keys = keys;

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_FLAT);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    loadPlayfieldProjection();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, VertexType, 0, shapeTable.ship.vertices);

    installEntityPainter(&glEntityPainter());
    return true;
}

void resizeView(int32_t width, int32_t height) {
    glViewport(0, 0, width, height);
    loadPlayfieldProjection();
}

void drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glLoadIdentity();

    drawEntities();

    glLoadIdentity();
    drawParticles();

    drawSpareShips();

    glLoadIdentity();
    drawText(10.0f, 5.0f, 1.0f, "%d     ", game.score);

    if (game.phase == GamePhase::Title)
        drawTitleTexts();
    if (game.paused != 0)
        drawText(250.0f, 230.0f, 1.0f, "PAUSED");
    if (game.phase == GamePhase::GameOver)
        drawGameOverTexts();

    glFlush();
}
