#pragma once
// The tracer's 3-D viewer on screen: the scene drawn in a fixed order (background, axes, model,
// seed marker, ROI box with its handles, octree, grid, bounding boxes, picking line, splats, box
// faces), the light, the threshold and opacity dialogs, and the viewer's commands registered
// with the command dispatch together with the display window's "3D Viewer...", "Flash Model" and
// "Flash Hidden".

#include <cstdint>

struct _OpenGLWindow;
class QDialog;

// The background (gradient or solid) and the light, before the camera is applied.
void viewer3dPreDraw(_OpenGLWindow* record, void* userData);
void viewer3dLight(_OpenGLWindow* record, void* userData);
// The scene, after the camera (its matrix is current).
void viewer3dDraw(_OpenGLWindow* record, void* userData);
// The viewer's timer: the automatic rotation.
void viewer3dTimer(_OpenGLWindow* record, void* userData);
// The viewer's menu command: dispatched through the 3-D window's commands.
void viewer3dMenuCommand(_OpenGLWindow* record, void* userData);

// The two dialogs (modal). Their controls carry their numbers as object names ("1124" ...); the
// callback, when set, is called with the dialog once it is shown (tests answer it).
int32_t viewer3dRunThresholdDialog();
int32_t viewer3dRunOpacityDialog();
using Viewer3dDialogProbe = void (*)(QDialog* dialog);
void viewer3dSetDialogProbe(Viewer3dDialogProbe probe);

// The viewer's window side and its commands: "3D Viewer..." (40033), "Flash Model" (40318),
// "Flash Hidden" (40346) of the display window, every item of the viewer's menus.
void installViewer3dCommands();
