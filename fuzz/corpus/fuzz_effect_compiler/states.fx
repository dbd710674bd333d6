renderState rs { blendColor = {1.0, 0.5, 0.25, 1.0}; stencilRef = -1; depthNear = 0; cullingMode = sideways; polygonMode = line; lineWidth = 2.0; }
technique t { renderstate = rs; samplerstate[-1] = { }; }
technique u { VertexShader { uniform float u_big[2000]; } }
