// Names the page's own scripts share with the program's glue (page.js's hooks, the panel's):
// the optimiser renames every property it is not told of, and these are read on both sides.
var PageHooks = {};
PageHooks.page;
PageHooks.panel;
PageHooks.setTitle;
PageHooks.showWindow;
PageHooks.setCanvasSize;
PageHooks.prepareCanvas;
PageHooks.contextRefused;
PageHooks.openBox;
PageHooks.boxAnswered;
PageHooks.closeBox;
PageHooks.boxOpen;
PageHooks.keysForProgram;
PageHooks.presented;
PageHooks.resumed;
PageHooks.notify;
PageHooks.writeFile;
PageHooks.filesIn;
