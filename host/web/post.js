// Leaving a run behind (it ended, or a new start replaces it): its listeners go, its pending
// waits never resume, and its WebGL context is released at once rather than by the collector.
Module['leaveBehind'] = function() {
  if (!ABORT) Module['_WebHostStopListening']();
  ABORT = true;
  if (typeof GL !== 'undefined' && GL.currentContext) {
    var lose = GL.currentContext.GLctx.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
  }
};
// The one call of the file system the page makes (its textures in before the program reads
// them): handing over all of it kept every method of it in the glue.
Module['FS'] = {'writeFile': function(path, data) { FS.writeFile(path, data); }};
