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
