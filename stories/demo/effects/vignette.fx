// Darkens the frame towards its corners.
technique vignette {
  vertexShader {
    attribute vec4 a_position;
    varying vec2 v_uv;
    void main() { v_uv = a_position.xy * 0.5 + 0.5; gl_Position = a_position; }
  }
  fragmentShader {
    precision mediump float;
    uniform sampler2D u_texture0;
    uniform float u_strength;
    varying vec2 v_uv;
    void main() {
      vec2 d = v_uv - vec2(0.5);
      float fade = 1.0 - u_strength * dot(d, d) * 2.0;
      gl_FragColor = vec4(texture2D(u_texture0, v_uv).rgb * fade, 1.0);
    }
  }
  renderState { depthEnable = false; cullingEnable = false; blendEnable = false; }
  samplerstate[0] = { addressModeS = clamp; addressModeT = clamp; }
}
